// The media object's pixel pool: rows padded for the scaler's block writes, a spare row, and an
// inaccessible page right after each image, so that a write past an image faults at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "components/utessary/PixelPool.h"
#include "platform/FaultGuard.h"
#include "platform/PageMemory.h"

namespace {

// Whether a one-byte store at `address` returns (false: it faulted).
bool Writable(uint8_t* address) {
  return CatchingFaults([address] { *static_cast<volatile uint8_t*>(address) = 0x5a; });
}

}  // namespace

TEST(PixelPoolTest, EachImageIsWritableToItsSpareRowAndFaultsRightAfter) {
  FaultGuardScope guard;
  ASSERT_TRUE(guard.Active());
  struct Case {
    int32_t width, height;
    int images;
  };
  for (const Case c : {Case{1, 1, 1}, Case{15, 7, 3}, Case{16, 9, 2}, Case{1921, 1081, 3}}) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " x" << c.images);
    const auto pool = PixelPool::Create(c.width, c.height, c.images);
    ASSERT_NE(pool, nullptr);
    const int32_t stride = pool->Stride();
    EXPECT_EQ(stride % PixelPool::kRowAlignment, 0);
    EXPECT_GE(stride, c.width * 4);
    EXPECT_LT(stride, c.width * 4 + PixelPool::kRowAlignment);
    EXPECT_EQ(pool->Images(), c.images);
    EXPECT_EQ(pool->Image(c.images), nullptr);
    EXPECT_EQ(pool->Image(-1), nullptr);
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(c.height + 1);
    for (int i = 0; i < c.images; ++i) {
      uint8_t* image = pool->Image(i);
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(image) % PixelPool::kRowAlignment, 0u);
      std::memset(image, i + 1, bytes);  // every row and the spare one
      EXPECT_TRUE(Writable(image + bytes - 1));
      EXPECT_FALSE(Writable(image + bytes)) << "image " << i << " has no guard page after it";
      EXPECT_FALSE(Writable(image + bytes + PageMemory::PageBytes() - 1));
    }
    for (int i = 0; i < c.images; ++i) EXPECT_EQ(pool->Image(i)[0], i + 1) << "images overlap";
  }
}

TEST(PixelPoolTest, SizesThatDoNotFitTheAddressSpaceGiveNoPool) {
  struct Case {
    int32_t width, height;
    int images;
  };
  const Case refused[] = {
      {0, 10, 1},
      {10, 0, 1},
      {-1, 10, 1},
      {10, 10, 0},
      {INT32_MAX / 8 + 1, 1, 1},
      // More bytes than any address space: stride x rows, then x images.
      {INT32_MAX / 8, INT32_MAX, 1},
      {16384, 16384, 1 << 30},
  };
  // Past 4 GiB, which wraps a 32-bit size to almost nothing: stride x rows, then x images.
  const Case refusedIn32Bits[] = {{16384, 65535, 1}, {16384, 16384, 4}};
  auto check = [](const Case& c) {
    EXPECT_EQ(PixelPool::Create(c.width, c.height, c.images), nullptr)
        << c.width << "x" << c.height << " x" << c.images;
  };
  for (const Case& c : refused) check(c);
  if constexpr (sizeof(size_t) == 4) {
    for (const Case& c : refusedIn32Bits) check(c);
  }
}

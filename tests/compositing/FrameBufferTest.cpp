// FrameBuffer: the three steps of Resize, the display variant, Reset and Clear, and the
// descriptor it borrows from the image transfer component.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "compositing/FrameBuffer.h"
#include "platform/ComponentTable.h"
#include "platform/uRovenna.h"

namespace {

// Hands out zeroed descriptors and records how they come back.
struct DescriptorLedger {
  // The component table holds plain function pointers with no object behind them, so the counts
  // have to be static. They are shared by all tests of the fixture, which clears them before each
  // one.
  static inline int created = 0;
  static inline int freed = 0;
  static inline int lastFreeFlag = -1;
  // Kept as an address to compare with; the descriptor behind it has already been deleted, so it
  // must not be dereferenced.
  static inline const ImageDescriptor* lastFreed = nullptr;

  static ImageDescriptor* Create() {
    ++created;
    return new ImageDescriptor{};
  }
  static void Free(ImageDescriptor* d, int32_t flag) {
    ++freed;
    // The flag starts at -1, so a test can tell a recorded 0 or 1 from no call at all.
    lastFreeFlag = flag;
    lastFreed = d;
    delete d;
  }
  static void ClearCounts() {
    created = freed = 0;
    lastFreeFlag = -1;
    lastFreed = nullptr;
  }
};

// Creating and freeing descriptors is all that a FrameBuffer gets from this table; the two
// remaining entries are null.
const RovennaApi kLedgerApi = {DescriptorLedger::Create, DescriptorLedger::Free, nullptr, nullptr};

class FrameBufferTest : public testing::Test {
 protected:
  // The table is installed by the member initialiser and the counts are cleared after it, so each
  // test body starts from zero with the ledger in place.
  FrameBufferTest() : rovenna_(&kLedgerApi) { DescriptorLedger::ClearCounts(); }

  // Fills the whole capacity and not just the current image, so bytes beyond a shrunken image can
  // be checked as well.
  static void Fill(FrameBuffer& fb, uint8_t value) { std::memset(fb.pixelHeader.pixels, value, fb.capacity); }
  // Counts bytes from the start of the memory, not pixels; the caller must keep count within the
  // capacity.
  static bool AllBytesAre(const FrameBuffer& fb, uint32_t count, uint8_t value) {
    for (uint32_t i = 0; i < count; ++i) {
      if (fb.pixelHeader.pixels[i] != value) return false;
    }
    return true;
  }

  ScopedComponent<RovennaApi> rovenna_;
};

TEST_F(FrameBufferTest, ConstructionPointsTheComponentDescriptorAtTheHeaderAndDestructionFreesIt) {
  const ImageDescriptor* seen = nullptr;
  {
    // The inner block ends the buffer's life before the counts are read. The address is saved
    // outside it so that the freed descriptor can be matched with the one created.
    FrameBuffer fb;
    seen = fb.imageDescriptor;
    EXPECT_EQ(DescriptorLedger::created, 1);
    EXPECT_EQ(fb.imageDescriptor->pixelHeader, &fb.pixelHeader);
    EXPECT_EQ(fb.imageDescriptor->width, 0);
    EXPECT_EQ(fb.imageDescriptor->formatTag, 0u);
    EXPECT_EQ(fb.pixelHeader.pixels, nullptr);
    EXPECT_EQ(fb.pixelHeader.stride, 0);
    EXPECT_EQ(fb.pixelHeader.rowOrderTag, 0u);
    EXPECT_EQ(fb.capacity, 0u);
  }
  EXPECT_EQ(DescriptorLedger::freed, 1);
  EXPECT_EQ(DescriptorLedger::lastFreeFlag, 1);
  EXPECT_EQ(DescriptorLedger::lastFreed, seen);
}

TEST_F(FrameBufferTest, WithoutTheComponentTheBufferStillHasADescriptor) {
  // Hides the fixture's ledger for this test. It is declared before the buffer, so the buffer is
  // also destroyed without the component and its descriptor never passes through the ledger.
  ScopedComponent<RovennaApi> none(nullptr);
  FrameBuffer fb(8, 4);
  ASSERT_NE(fb.imageDescriptor, nullptr);
  EXPECT_EQ(fb.imageDescriptor->pixelHeader, &fb.pixelHeader);
  EXPECT_EQ(fb.imageDescriptor->width, 8);
  EXPECT_EQ(fb.capacity, 8u * 4u * 4u);
}

TEST_F(FrameBufferTest, ResizeWithDisplayOnEmptyBufferAllocatesZeroedBottomUpImage) {
  FrameBuffer fb;
  EXPECT_EQ(fb.ResizeWithDisplay(320, 240, 4, 3), 1);
  const PixelHeader& h = fb.pixelHeader;
  const ImageDescriptor& d = *fb.imageDescriptor;
  ASSERT_NE(h.pixels, nullptr);
  EXPECT_EQ(h.width, 320);
  EXPECT_EQ(h.height, 240);
  // Four bytes per pixel with no row padding: 320 x 4 = 1280.
  EXPECT_EQ(h.stride, 1280);
  EXPECT_EQ(h.bytesPerPixel, 4);
  EXPECT_EQ(h.rowOrderTag, kBottomUpTag);
  EXPECT_EQ(h.headerReserved, 0);
  EXPECT_EQ(fb.capacity, 320u * 240u * 4u);
  EXPECT_TRUE(AllBytesAre(fb, fb.capacity, 0));
  // The first ten 32-bit words of the descriptor are compared by position, which pins the order of
  // its fields as well as their values. Words 6 and 7 are the image size, words 8 and 9 the
  // display aspect.
  const int32_t expectedWords[10] = {1, 0, static_cast<int32_t>(kDefaultFormatTag), 0, 0, 1, 320, 240, 4, 3};
  int32_t words[10];
  std::memcpy(words, &d, sizeof words);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(words[i], expectedWords[i]) << "word " << i;
  EXPECT_EQ(d.pixelHeader, &fb.pixelHeader);
  EXPECT_EQ(fb.displayWidth, 4);
  EXPECT_EQ(fb.displayHeight, 3);
}

TEST_F(FrameBufferTest, SameSizeKeepsContentAndIgnoresANewDisplayAspect) {
  FrameBuffer fb(16, 8);
  Fill(fb, 0x77);
  uint8_t* memory = fb.pixelHeader.pixels;
  // An unchanged pixel size ends the resize at once, so the 16:9 is dropped and the display size
  // stays at the 16 x 8 from construction. A caller that wants just a new aspect has to set it in
  // the descriptor.
  EXPECT_EQ(fb.ResizeWithDisplay(16, 8, 16, 9), 1);
  EXPECT_EQ(fb.Resize(16, 8), 1);
  EXPECT_EQ(fb.pixelHeader.pixels, memory);
  EXPECT_TRUE(AllBytesAre(fb, fb.capacity, 0x77));
  EXPECT_EQ(fb.imageDescriptor->displayWidth, 16);
  EXPECT_EQ(fb.imageDescriptor->displayHeight, 8);
}

// Shrinking rewrites sizes, stride and the descriptor's display aspect, and leaves everything that
// describes the pixel layout alone. The values planted below differ from the defaults so that any
// reset would be seen.
TEST_F(FrameBufferTest, ShrinkKeepsMemoryContentCapacityAndTags) {
  FrameBuffer fb(16, 8);
  Fill(fb, 0x33);
  uint8_t* memory = fb.pixelHeader.pixels;
  // A source laid the image out itself.
  fb.pixelHeader.rowOrderTag = 0;
  fb.pixelHeader.bytesPerPixel = 3;
  fb.imageDescriptor->layoutFlag = 0;
  fb.imageDescriptor->formatTag = 0x1234;
  // The buffer keeps a display size of its own beside the descriptor's. A shrink updates the
  // descriptor's pair to 16 x 9, while this pair stays 7 x 5.
  fb.displayWidth = 7;
  fb.displayHeight = 5;

  EXPECT_EQ(fb.ResizeWithDisplay(8, 4, 16, 9), 1);
  EXPECT_EQ(fb.pixelHeader.pixels, memory);
  EXPECT_EQ(fb.capacity, 16u * 8u * 4u);
  EXPECT_TRUE(AllBytesAre(fb, fb.capacity, 0x33));
  EXPECT_EQ(fb.pixelHeader.width, 8);
  EXPECT_EQ(fb.pixelHeader.height, 4);
  // The stride is computed with four bytes per pixel, 8 x 4 = 32, even though bytesPerPixel was
  // set to 3 above.
  EXPECT_EQ(fb.pixelHeader.stride, 32);
  EXPECT_EQ(fb.pixelHeader.rowOrderTag, 0u);
  EXPECT_EQ(fb.pixelHeader.bytesPerPixel, 3);
  EXPECT_EQ(fb.imageDescriptor->layoutFlag, 0);
  EXPECT_EQ(fb.imageDescriptor->formatTag, 0x1234u);
  EXPECT_EQ(fb.imageDescriptor->width, 8);
  EXPECT_EQ(fb.imageDescriptor->height, 4);
  EXPECT_EQ(fb.imageDescriptor->displayWidth, 16);
  EXPECT_EQ(fb.imageDescriptor->displayHeight, 9);
  EXPECT_EQ(fb.displayWidth, 7);
  EXPECT_EQ(fb.displayHeight, 5);

  // Plain Resize in step 2 sets the descriptor's display aspect to the size.
  EXPECT_EQ(fb.Resize(4, 4), 1);
  EXPECT_EQ(fb.imageDescriptor->displayWidth, 4);
  EXPECT_EQ(fb.imageDescriptor->displayHeight, 4);
}

TEST_F(FrameBufferTest, ClearAfterShrinkZeroesTheWholeCapacity) {
  FrameBuffer fb(16, 8);
  Fill(fb, 0x44);
  EXPECT_EQ(fb.Resize(2, 2), 1);
  // Clear goes by capacity for memory the buffer owns: the image is now 2 x 2, or 16 bytes, but
  // all 512 are zeroed.
  fb.Clear();
  EXPECT_EQ(fb.capacity, 16u * 8u * 4u);
  EXPECT_TRUE(AllBytesAre(fb, fb.capacity, 0));
}

TEST_F(FrameBufferTest, GrowWithinCapacityReusesMemoryWithoutClearing) {
  FrameBuffer fb(16, 8);
  uint8_t* memory = fb.pixelHeader.pixels;
  EXPECT_EQ(fb.Resize(4, 4), 1);
  Fill(fb, 0x55);
  // What counts is the number of bytes, not the sides: 16 rows are more than the buffer ever had,
  // yet 8 x 16 x 4 equals the 16 x 8 x 4 it was built with. Reaching the limit exactly still
  // reuses the memory.
  EXPECT_EQ(fb.Resize(8, 16), 1);  // 512 bytes, exactly the capacity
  EXPECT_EQ(fb.pixelHeader.pixels, memory);
  EXPECT_TRUE(AllBytesAre(fb, fb.capacity, 0x55));
  EXPECT_EQ(fb.pixelHeader.stride, 32);
}

TEST_F(FrameBufferTest, GrowBeyondCapacityAllocatesZeroedMemoryAndRestoresTheLayout) {
  FrameBuffer fb(4, 4);
  Fill(fb, 0x66);
  fb.pixelHeader.rowOrderTag = 0;
  fb.pixelHeader.bytesPerPixel = 3;
  fb.imageDescriptor->layoutFlag = 0;
  fb.imageDescriptor->formatTag = 0x1234;
  // 64 bytes cannot hold 8 x 8 x 4 = 256, so memory is allocated anew. Unlike a shrink, this
  // restores the default row order, pixel size and format tag, and also updates the buffer's own
  // display size.
  EXPECT_EQ(fb.ResizeWithDisplay(8, 8, 16, 9), 1);
  EXPECT_EQ(fb.capacity, 8u * 8u * 4u);
  EXPECT_TRUE(AllBytesAre(fb, fb.capacity, 0));
  EXPECT_EQ(fb.pixelHeader.rowOrderTag, kBottomUpTag);
  EXPECT_EQ(fb.pixelHeader.bytesPerPixel, 4);
  EXPECT_EQ(fb.imageDescriptor->layoutFlag, 1);
  EXPECT_EQ(fb.imageDescriptor->formatTag, kDefaultFormatTag);
  EXPECT_EQ(fb.displayWidth, 16);
  EXPECT_EQ(fb.displayHeight, 9);
}

TEST_F(FrameBufferTest, ResetKeepsTheDescriptorAndTheNextResizeAllocatesZeroedMemory) {
  FrameBuffer fb;
  EXPECT_EQ(fb.ResizeWithDisplay(16, 8, 16, 9), 1);
  Fill(fb, 0x88);
  fb.Reset();
  const PixelHeader zero{};
  // Reset clears the pixel header as a whole, while the descriptor goes on naming 16 x 8 at 16:9.
  // The descriptor's size is therefore no proof that there are pixels.
  EXPECT_EQ(0, std::memcmp(&fb.pixelHeader, &zero, sizeof zero));
  EXPECT_EQ(fb.capacity, 0u);
  EXPECT_EQ(fb.imageDescriptor->pixelHeader, &fb.pixelHeader);
  EXPECT_EQ(fb.imageDescriptor->width, 16);
  EXPECT_EQ(fb.imageDescriptor->height, 8);
  EXPECT_EQ(fb.imageDescriptor->displayWidth, 16);
  EXPECT_EQ(fb.imageDescriptor->displayHeight, 9);
  EXPECT_EQ(fb.displayWidth, 16);
  EXPECT_EQ(fb.displayHeight, 9);
  fb.Clear();  // no pixels: nothing to do

  // This is the size the descriptor still names. The resize must go by the cleared pixel header
  // instead, or it would take the size as unchanged and leave the buffer without memory.
  EXPECT_EQ(fb.Resize(16, 8), 1);
  ASSERT_NE(fb.pixelHeader.pixels, nullptr);
  EXPECT_EQ(fb.capacity, 16u * 8u * 4u);
  EXPECT_TRUE(AllBytesAre(fb, fb.capacity, 0));
  EXPECT_EQ(fb.pixelHeader.rowOrderTag, kBottomUpTag);
  EXPECT_EQ(fb.displayWidth, 16);
  EXPECT_EQ(fb.displayHeight, 8);
}

struct RefusedSize {
  int32_t width;
  int32_t height;
};

class FrameBufferRefuses : public FrameBufferTest, public testing::WithParamInterface<RefusedSize> {};

// Sizes that cannot be allocated leave the buffer empty and answer 0.
TEST_P(FrameBufferRefuses, LeavesTheBufferEmpty) {
  // Starts with an image, so the test also shows that a refused size discards the old pixels
  // instead of keeping them.
  FrameBuffer fb(4, 4);
  EXPECT_EQ(fb.Resize(GetParam().width, GetParam().height), 0);
  EXPECT_EQ(fb.pixelHeader.pixels, nullptr);
  EXPECT_EQ(fb.capacity, 0u);
  EXPECT_EQ(fb.imageDescriptor->pixelHeader, &fb.pixelHeader);
  // The buffer is usable again afterwards.
  EXPECT_EQ(fb.Resize(2, 2), 1);
  EXPECT_EQ(fb.capacity, 16u);
}

// 0x10000 x 0x10000 x 4 is 2^34 bytes. In the last case the height of 0 makes the byte count 0,
// but the stride of 0x20000000 x 4 = 2^31 is one more than an int32 can hold, so the stride needs
// a check of its own.
INSTANTIATE_TEST_SUITE_P(Sizes, FrameBufferRefuses,
                         testing::Values(RefusedSize{-1, 4}, RefusedSize{4, -1},
                                         RefusedSize{0x10000, 0x10000},  // 16 GiB: beyond 32 bits
                                         RefusedSize{0x20000000, 0}));   // stride beyond an int32

}  // namespace

TEST_F(FrameBufferTest, CopyFromTakesTheWholeImageIntoItsOwnMemoryAndKeepsItWhenLargeEnough) {
  FrameBuffer source(6, 4);
  // Multiples of 7 taken modulo 256 do not repeat within these 96 bytes, so a shifted or partly
  // copied image would not match.
  for (uint32_t i = 0; i < source.capacity; ++i) source.pixelHeader.pixels[i] = static_cast<uint8_t>(i * 7);
  source.pixelHeader.rowOrderTag = 0;  // top-down, as the canvas may leave it
  source.imageDescriptor->formatTag = 0x1234;
  source.imageDescriptor->displayWidth = 16;
  source.imageDescriptor->displayHeight = 9;

  // 400 bytes, more than the 96 of the source, so the copy fits without a new allocation.
  FrameBuffer copy(10, 10);
  uint8_t* const memory = copy.pixelHeader.pixels;
  ASSERT_EQ(copy.CopyFrom(source), 1);
  EXPECT_EQ(copy.pixelHeader.pixels, memory) << "large enough: kept";
  EXPECT_EQ(std::memcmp(copy.pixelHeader.pixels, source.pixelHeader.pixels, 6 * 4 * 4), 0);
  EXPECT_EQ(copy.pixelHeader.width, 6);
  EXPECT_EQ(copy.pixelHeader.rowOrderTag, 0u);
  EXPECT_EQ(copy.imageDescriptor->formatTag, 0x1234u);
  EXPECT_EQ(copy.imageDescriptor->displayWidth, 16);
  EXPECT_EQ(copy.imageDescriptor->pixelHeader, &copy.pixelHeader);

  FrameBuffer large(64, 64);
  ASSERT_EQ(copy.CopyFrom(large), 1);  // grows
  EXPECT_GE(copy.capacity, 64u * 64u * 4u);
  FrameBuffer empty;
  // Copying from a buffer without pixels fails and also empties the target; the earlier image is
  // not kept.
  EXPECT_EQ(copy.CopyFrom(empty), 0);
  EXPECT_EQ(copy.pixelHeader.pixels, nullptr);
}

// A frame a source described in its own memory (the media library's) is taken into the
// buffer's own, so that it outlives that memory; a description without pixels leaves nothing.
TEST_F(FrameBufferTest, KeepDescribedImageOutlivesTheMemoryItWasDescribedIn) {
  FrameBuffer frames;
  auto elsewhere = std::make_unique<std::vector<uint8_t>>(40 * 3, 0x6B);
  PixelHeader described{kBottomUpTag, 40, elsewhere->data(), 9, 3, 0, 4};
  frames.imageDescriptor->formatTag = 0x1234;
  frames.imageDescriptor->width = 9;
  frames.imageDescriptor->height = 3;
  frames.imageDescriptor->pixelHeader = &described;
  ASSERT_EQ(frames.KeepDescribedImage(), 1);
  elsewhere.reset();
  EXPECT_EQ(frames.imageDescriptor->pixelHeader, &frames.pixelHeader);
  ASSERT_NE(frames.pixelHeader.pixels, nullptr);
  EXPECT_EQ(frames.pixelHeader.stride, 40);
  EXPECT_EQ(frames.pixelHeader.width, 9);
  EXPECT_EQ(frames.imageDescriptor->formatTag, 0x1234u);
  EXPECT_TRUE(std::all_of(frames.pixelHeader.pixels, frames.pixelHeader.pixels + 120,
                          [](uint8_t b) { return b == 0x6B; }));
  EXPECT_EQ(frames.KeepDescribedImage(), 1);  // already its own: nothing changes

  PixelHeader nothing{kBottomUpTag, 40, nullptr, 9, 3, 0, 4};
  frames.imageDescriptor->pixelHeader = &nothing;
  EXPECT_EQ(frames.KeepDescribedImage(), 0);
  EXPECT_EQ(frames.imageDescriptor->pixelHeader, &frames.pixelHeader);
  EXPECT_EQ(frames.pixelHeader.pixels, nullptr);
}

// Memory lent by another owner (the camera's frame slot): used in place, written, never freed.
// (Under the sanitizers, freeing the vector's memory here would be caught as a bad free.)
TEST_F(FrameBufferTest, LentMemoryIsUsedInPlaceAndNeverFreed) {
  std::vector<uint8_t> lent(8 * 6 * 4, 0xA5);
  FrameBuffer fb(4, 4);
  // The image needs 8 x 5 x 4 = 160 of the 192 lent bytes. The capacity is what was lent, not what
  // the image uses, which leaves room for the resize to 8 x 6 below.
  ASSERT_EQ(fb.UseLentMemory(lent.data(), static_cast<uint32_t>(lent.size()), 8, 5), 1);
  EXPECT_TRUE(fb.HoldsLentMemory());
  EXPECT_EQ(fb.pixelHeader.pixels, lent.data());
  EXPECT_EQ(fb.capacity, lent.size());
  EXPECT_EQ(fb.pixelHeader.stride, 32);
  EXPECT_EQ(fb.pixelHeader.rowOrderTag, kBottomUpTag);
  EXPECT_EQ(fb.imageDescriptor->width, 8);
  EXPECT_EQ(fb.imageDescriptor->displayHeight, 5);
  EXPECT_TRUE(AllBytesAre(fb, fb.capacity, 0xA5)) << "lent memory keeps what it holds";

  // Resizes within the lent bytes stay in it; Clear clears only the image.
  ASSERT_EQ(fb.Resize(8, 6), 1);
  EXPECT_EQ(fb.pixelHeader.pixels, lent.data());
  ASSERT_EQ(fb.Resize(4, 2), 1);
  // The image is now 4 x 2 x 4 = 32 bytes. The rest of the memory belongs to its owner, so Clear
  // stops there instead of going by capacity as it does for owned memory.
  fb.Clear();
  EXPECT_TRUE(std::all_of(lent.begin(), lent.begin() + 32, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(lent.begin() + 32, lent.end(), [](uint8_t b) { return b == 0xA5; }));

  // Growing beyond it ends the lending: fresh memory of its own, the lent bytes untouched.
  std::fill(lent.begin(), lent.end(), 0x5A);
  // 16 x 16 x 4 = 1024 bytes do not fit in 192. The pattern written just before shows that
  // switching to owned memory does not clear or change the lent bytes.
  ASSERT_EQ(fb.Resize(16, 16), 1);
  EXPECT_FALSE(fb.HoldsLentMemory());
  EXPECT_NE(fb.pixelHeader.pixels, lent.data());
  EXPECT_TRUE(AllBytesAre(fb, fb.capacity, 0));
  EXPECT_TRUE(std::all_of(lent.begin(), lent.end(), [](uint8_t b) { return b == 0x5A; }));

  // Reset and the destructor leave lent memory alone.
  ASSERT_EQ(fb.UseLentMemory(lent.data(), static_cast<uint32_t>(lent.size()), 8, 6), 1);
  fb.Reset();
  EXPECT_EQ(fb.pixelHeader.pixels, nullptr);
  EXPECT_FALSE(fb.HoldsLentMemory());
  {
    // The scope runs the destructor while the vector is still alive, and the vector is read once
    // more afterwards.
    FrameBuffer scoped;
    ASSERT_EQ(scoped.UseLentMemory(lent.data(), static_cast<uint32_t>(lent.size()), 8, 6), 1);
  }
  EXPECT_EQ(lent[0], 0x5A);
}

TEST_F(FrameBufferTest, LentMemoryThatCannotHoldTheImageIsRefused) {
  std::vector<uint8_t> lent(64);
  FrameBuffer fb(2, 2);
  // A refusal also drops the 2 x 2 image that the buffer owned before.
  EXPECT_EQ(fb.UseLentMemory(lent.data(), 64, 5, 4), 0);  // 80 bytes
  EXPECT_EQ(fb.pixelHeader.pixels, nullptr);
  EXPECT_EQ(fb.UseLentMemory(nullptr, 64, 2, 2), 0);
  EXPECT_EQ(fb.UseLentMemory(lent.data(), 64, -1, 2), 0);
  EXPECT_FALSE(fb.HoldsLentMemory());
  // 4 x 4 x 4 = 64 bytes fit exactly, and the earlier refusals do not stand in the way.
  EXPECT_EQ(fb.UseLentMemory(lent.data(), 64, 4, 4), 1);
}

TEST_F(FrameBufferTest, ShareFromShowsTheSourcesImageWithoutACopyAndCopyFromEndsIt) {
  FrameBuffer source(6, 4);
  Fill(source, 0x33);
  source.imageDescriptor->displayWidth = 16;
  source.imageDescriptor->displayHeight = 9;
  FrameBuffer shared(2, 2);
  // The pixels are the source's own, so the source must outlive this use and must not release or
  // reallocate them in the meantime.
  ASSERT_EQ(shared.ShareFrom(source), 1);
  EXPECT_TRUE(shared.HoldsLentMemory());
  EXPECT_EQ(shared.pixelHeader.pixels, source.pixelHeader.pixels);
  EXPECT_EQ(shared.pixelHeader.width, 6);
  EXPECT_EQ(shared.imageDescriptor->displayWidth, 16);
  EXPECT_EQ(shared.imageDescriptor->pixelHeader, &shared.pixelHeader);

  // A copy goes into memory of its own, never into the memory it was shown.
  FrameBuffer other(6, 4);
  Fill(other, 0x77);
  // Both images take 96 bytes, so by size alone the copy would fit where it is. Writing there
  // would overwrite the source's picture, so the shared memory is given up first.
  ASSERT_EQ(shared.CopyFrom(other), 1);
  EXPECT_FALSE(shared.HoldsLentMemory());
  EXPECT_NE(shared.pixelHeader.pixels, source.pixelHeader.pixels);
  EXPECT_TRUE(AllBytesAre(source, source.capacity, 0x33));
  EXPECT_TRUE(AllBytesAre(shared, 6 * 4 * 4, 0x77));

  FrameBuffer empty;
  // Nothing to show: the call answers 0, and the buffer ends up empty instead of keeping its last
  // image.
  EXPECT_EQ(shared.ShareFrom(empty), 0);
  EXPECT_EQ(shared.pixelHeader.pixels, nullptr);
}

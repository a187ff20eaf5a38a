// The camera's shared memory changed by another process of the user: a header written over or
// the segment removed. The producer mends the header or makes the camera anew, its clients
// read on or open it again, and no honest client removes the segment of a live producer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "components/pellucam/PellucamClient.h"
#include "components/pellucam/PellucamLayout.h"
#include "compositing/FrameBuffer.h"
#include "platform/Pellucam.h"
#include "platform/SharedMemory.h"
#include "tests/pellucam/CameraTestSupport.h"

namespace {

std::string SegmentName() { return SharedObjectName(kPellucamSegmentName); }

std::unique_ptr<SharedMemory> MapSegment() {
  return SharedMemory::Open(SegmentName(), kPellucamTotalBytes, kPellucamTotalBytes);
}

// Runs `change` on the camera's segment from outside the producer: in a child process where
// processes fork, else through a mapping of its own.
bool FromAnotherProcess(const std::function<bool()>& change) {
#ifdef _WIN32
  return change();
#else
  return WaitChild(ForkChild([&] { return change() ? 0 : 1; })) == 0;
#endif
}

bool Overwrite(const std::function<void(PellucamHeader*)>& spoil) {
  return FromAnotherProcess([&] {
    std::unique_ptr<SharedMemory> memory = MapSegment();
    if (!memory) return false;
    spoil(SegmentHeader(memory->data()));
    return true;
  });
}

// Publishes frame `n` of 64 x 48 (FillFrame's pattern).
HRESULT Push(uint32_t n) {
  FrameBuffer frame(64, 48);
  FillFrame(frame, n);
  const VideoFormatRecord format = FrameFormat(64, 48, kMaxTimePerFrame);  // no repeats meanwhile
  return PellucamSetImageData(&format, frame.pixelHeader.pixels, frame.capacity);
}

// The client reads frame `n` once the camera has it.
bool ReadsFrame(PellucamClient& client, uint32_t n) {
  std::vector<uint8_t> buffer(PellucamClient::MaxFrameBytes());
  if (client.WaitFrame(n - 1, 5000) != S_OK) return false;
  PellucamFrameInfo info{};
  return client.ReadFrame(buffer.data(), buffer.size(), &info) == S_OK && info.frameNumber == n &&
         FrameCarries(buffer.data(), info.byteCount, n);
}

struct Damage {
  const char* name;
  void (*spoil)(PellucamHeader*);
};

class DamagedHeaderTest : public CameraTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedHeaderTest, TheProducerMendsItAndClientsReadOnOrOpenAgain) {
  ASSERT_EQ(Push(1), S_OK);
  auto reader = PellucamClient::Open();
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(ReadsFrame(*reader, 1));
  ASSERT_TRUE(Overwrite(GetParam().spoil));

  // Whatever the header says, the producer still holds its segment: it stays.
  EXPECT_FALSE(reader->CameraClosed());
  EXPECT_NE(MapSegment(), nullptr) << "an honest client removed the live producer's segment";

  (void)Formats();  // the producer's poll, every 500 ms in the library
  const PellucamClient::Health health = PellucamClient::Inspect();
  EXPECT_TRUE(health.whole);
  EXPECT_TRUE(health.producerAlive);
  EXPECT_EQ(health.repairs, 1u);
  EXPECT_EQ(health.rebuilds, 0u);
  auto late = PellucamClient::Open();
  ASSERT_NE(late, nullptr) << "the mended camera opens";
  ASSERT_EQ(Push(2), S_OK);
  EXPECT_TRUE(ReadsFrame(*reader, 2));
  EXPECT_TRUE(ReadsFrame(*late, 2));
  EXPECT_EQ(PellucamClient::Inspect().repairs, 1u) << "a whole header is left alone";
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedHeaderTest,
                         ::testing::Values(
                             // Four bytes: 2 where the producer's state is.
                             Damage{"ProducerStateClosed",
                                    [](PellucamHeader* h) {
                                      const uint32_t closed = kProducerClosed;
                                      std::memcpy(reinterpret_cast<uint8_t*>(h) + 64, &closed, 4);
                                    }},
                             Damage{"RandomBytes",
                                    [](PellucamHeader* h) {
                                      auto* bytes = reinterpret_cast<uint8_t*>(h);
                                      uint32_t x = 0x2545F491u;
                                      for (size_t i = 0; i < sizeof(PellucamHeader); ++i) {
                                        x ^= x << 13;
                                        x ^= x >> 17;
                                        x ^= x << 5;
                                        bytes[i] = static_cast<uint8_t>(x);
                                      }
                                    }},
                             Damage{"Magic", [](PellucamHeader* h) { h->magic.store(0); }},
                             Damage{"CountsRunAhead",
                                    [](PellucamHeader* h) {
                                      h->latestFrame.store(uint64_t{1} << 40);
                                      h->deliveries.store(uint64_t{1} << 40);
                                    }}),
                         [](const ::testing::TestParamInfo<Damage>& test) {
                           return std::string(test.param.name);
                         });

#ifndef _WIN32  // a Windows mapping's name lives while anyone holds it: nobody can remove it
TEST_F(CameraTest, ASegmentRemovedByAnotherProcessIsMadeAnewAndItsClientsMoveThere) {
  ASSERT_EQ(Push(1), S_OK);
  auto reader = PellucamClient::Open();
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(ReadsFrame(*reader, 1));
  ASSERT_TRUE(FromAnotherProcess([] {
    SharedMemory::Unlink(SegmentName());
    return true;
  }));
  EXPECT_EQ(PellucamClient::Open(), nullptr) << "nothing under the name until the producer looks";

  (void)Formats();
  EXPECT_TRUE(reader->CameraMoved());
  EXPECT_TRUE(reader->CameraClosed());
  EXPECT_EQ(reader->WaitDelivery(reader->LatestDelivery(), 1000), E_FAIL);
  const PellucamClient::Health health = PellucamClient::Inspect();
  EXPECT_TRUE(health.whole);
  EXPECT_EQ(health.rebuilds, 1u);
  auto again = PellucamClient::Open();
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(ReadsFrame(*again, 1)) << "the new camera has the newest frame";
  ASSERT_EQ(Push(2), S_OK);
  EXPECT_TRUE(ReadsFrame(*again, 2));
  EXPECT_EQ(Clients(), 1) << "the old camera's client is not counted";
}
#endif

}  // namespace

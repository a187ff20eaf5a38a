// Frames composed in the camera's own memory: the producer lends the slot of the next frame,
// the caller writes the frame there, and handing it back publishes it without a copy.
#include <cstring>
#include <thread>

#include "components/pellucam/PellucamClient.h"
#include "components/pellucam/PellucamLayout.h"
#include "tests/pellucam/CameraTestSupport.h"

namespace {

// The memory of the next frame of `format`, or null.
uint8_t* Lend(const VideoFormatRecord& format, uint32_t* capacity = nullptr) {
  uint8_t* pixels = nullptr;
  uint32_t bytes = 0;
  if (PellucamLendImageBuffer(&format, &pixels, &bytes) != S_OK) return nullptr;
  if (capacity != nullptr) *capacity = bytes;
  return pixels;
}

HRESULT GiveBack() { return PellucamLendImageBuffer(nullptr, nullptr, nullptr); }

}  // namespace

TEST_F(CameraTest, AFrameWrittenInTheLentSlotIsPublishedFromIt) {
  const VideoFormatRecord format = FrameFormat(64, 48, kMaxTimePerFrame);
  constexpr uint32_t kBytes = 64 * 48 * 4;
  uint32_t capacity = 0;
  uint8_t* slot = Lend(format, &capacity);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(capacity, kPellucamFrameCapacity);
  FillPixels(slot, kBytes, 1);
  ASSERT_EQ(PellucamSetImageData(&format, slot, kBytes), S_OK);
  auto client = PellucamClient::Open();
  ASSERT_NE(client, nullptr);
  std::vector<uint8_t> buffer(PellucamClient::MaxFrameBytes());
  PellucamFrameInfo info{};
  ASSERT_EQ(client->ReadFrame(buffer.data(), buffer.size(), &info), S_OK);
  EXPECT_EQ(info.frameNumber, 1u);
  EXPECT_EQ(info.width, 64);
  EXPECT_EQ(info.byteCount, kBytes);
  EXPECT_TRUE(FrameCarries(buffer.data(), info.byteCount, 1));
  // The next frame is lent another slot: the published one stays as it is.
  uint8_t* next = Lend(format);
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next, slot);
  FillPixels(next, kBytes, 2);
  ASSERT_EQ(client->ReadFrame(buffer.data(), buffer.size(), &info), S_OK);
  EXPECT_EQ(info.frameNumber, 1u);
  EXPECT_TRUE(FrameCarries(buffer.data(), info.byteCount, 1));
  EXPECT_EQ(GiveBack(), S_OK);
}

TEST_F(CameraTest, AReaderRacingFramesWrittenInTheLentSlotNeverSeesATornFrame) {
  const VideoFormatRecord format = FrameFormat(320, 240);
  constexpr uint32_t kBytes = 320 * 240 * 4;
  EXPECT_EQ(RaceAReader([&](uint32_t k) {
              uint8_t* slot = Lend(format);
              if (slot == nullptr) return E_FAIL;
              FillPixels(slot, kBytes, k);
              return PellucamSetImageData(&format, slot, kBytes);
            }),
            0);
}

TEST_F(CameraTest, OneLendIsOutAtATimeAndOnlyItsFrameIsPublishedMeanwhile) {
  const VideoFormatRecord format = FrameFormat(32, 16);
  FrameBuffer own(32, 16);
  uint8_t* slot = Lend(format);
  ASSERT_NE(slot, nullptr);
  uint8_t* pixels = nullptr;
  uint32_t capacity = 0;
  EXPECT_EQ(PellucamLendImageBuffer(&format, &pixels, &capacity), E_FAIL);
  EXPECT_EQ(pixels, nullptr);
  EXPECT_EQ(PellucamSetImageData(&format, own.pixelHeader.pixels, own.capacity), E_FAIL)
      << "its borrower writes there";
  EXPECT_EQ(GiveBack(), S_OK);
  EXPECT_EQ(GiveBack(), S_FALSE) << "nothing was lent";
  // Given back unpublished, the slot is the next frame's, whoever writes it.
  EXPECT_EQ(PellucamSetImageData(&format, own.pixelHeader.pixels, own.capacity), S_OK);
  ASSERT_NE(Lend(format), nullptr);
  EXPECT_EQ(Lend(format), nullptr) << "a second lend while the first is out";
  EXPECT_EQ(GiveBack(), S_OK);
}

TEST_F(CameraTest, LendingRefusesWhatTheCameraCouldNotPublish) {
  uint8_t* pixels = nullptr;
  uint32_t capacity = 0;
  const VideoFormatRecord fine = FrameFormat(320, 240);
  EXPECT_EQ(PellucamLendImageBuffer(&fine, nullptr, &capacity), E_POINTER);
  EXPECT_EQ(PellucamLendImageBuffer(&fine, &pixels, nullptr), E_POINTER);
  VideoFormatRecord bits = fine;
  bits.bmiHeader.biBitCount = 24;
  const VideoFormatRecord refused[] = {bits, FrameFormat(2048, 2048), FrameFormat(0, 240),
                                       FrameFormat(-320, 240), FrameFormat(4, INT32_MIN)};
  for (const VideoFormatRecord& format : refused) {
    EXPECT_EQ(PellucamLendImageBuffer(&format, &pixels, &capacity), E_INVALIDARG);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(capacity, 0u);
  }
  PellucamClose();
  EXPECT_EQ(PellucamLendImageBuffer(&fine, &pixels, &capacity), E_FAIL);
}

// A still picture whose next frame takes long to compose (a slow effect): the camera goes on
// delivering the newest frame meanwhile.
TEST_F(CameraTest, RepeatsGoOnWhileTheNextFrameIsWrittenInItsSlot) {
  constexpr int64_t kInterval = 500000;  // 50 ms: 20 frames a second
  const VideoFormatRecord format = FrameFormat(64, 48, kInterval);
  FrameBuffer frame(64, 48);
  FillFrame(frame, 1);
  ASSERT_EQ(PellucamSetImageData(&format, frame.pixelHeader.pixels, frame.capacity), S_OK);
  uint8_t* slot = Lend(format);
  ASSERT_NE(slot, nullptr);
  FillPixels(slot, frame.capacity, 99);  // the frame in the making
  auto client = PellucamClient::Open();
  ASSERT_NE(client, nullptr);
  const int deliveries =
      CountDeliveries(*client, 1000, [](const PellucamFrameInfo& info, const uint8_t* pixels) {
        EXPECT_EQ(info.frameNumber, 1u);
        EXPECT_TRUE(FrameCarries(pixels, info.byteCount, 1));
      });
  EXPECT_GE(deliveries, 8);  // about 20; generous for a loaded machine
  EXPECT_EQ(GiveBack(), S_OK);
}

// A borrower that is still writing when the camera closes (a worker held up in a host's
// effect while the library is released) writes into memory that is still there.
TEST_F(CameraTest, LentMemoryStaysWritableAfterTheCameraCloses) {
  const VideoFormatRecord format = FrameFormat(320, 240);
  uint8_t* slot = Lend(format);
  ASSERT_NE(slot, nullptr);
  auto client = PellucamClient::Open();
  ASSERT_NE(client, nullptr);
  PellucamClose();
  EXPECT_TRUE(client->CameraClosed());
  std::memset(slot, 0x5A, 320 * 240 * 4);  // would fault if the slot were unmapped
  EXPECT_EQ(PellucamSetImageData(&format, slot, 320 * 240 * 4), E_FAIL);
  // A camera opened again is a fresh one, and lends again.
  ASSERT_GE(PellucamOpen(), 0);
  EXPECT_NE(Lend(format), nullptr);
  EXPECT_EQ(GiveBack(), S_OK);
}

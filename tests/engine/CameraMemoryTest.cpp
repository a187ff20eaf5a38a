// A camera whose driver lends the memory of the next frame: frames are composed there and
// published without a copy, what a frame leaves unwritten is black, a frame that fails is
// never shown, and snapshots show the newest frame where the camera keeps it without ever
// waiting for the host's effect.
#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "platform/ComponentTable.h"
#include "platform/uRovenna.h"
#include "tests/engine/EngineTestPeer.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr uint32_t kFrameBytes = kWidth * kHeight * 4;

// Paints the first `columns` columns of every row of the image with `value`.
void Paint(const ImageDescriptor* image, uint8_t value, int32_t columns) {
  const PixelHeader* h = image->pixelHeader;
  for (int32_t y = 0; y < h->height; ++y) std::fill_n(h->pixels + y * h->stride, columns * 4, value);
}

bool AllAre(const uint8_t* bytes, size_t count, uint8_t value) {
  return std::all_of(bytes, bytes + count, [value](uint8_t b) { return b == value; });
}

// An effect that paints its output: `columns` columns (all of them by default) with 0x40.
// On the frame after `holdNext` is set it paints 0x99 and then waits (bounded) at `gate`.
class PaintingEffect : public EffectObject {
 public:
  int32_t Process(int32_t, int32_t*, EffectFrameSet* set) override {
    const int n = ++calls;
    if (throwOn.load() != 0 && n % throwOn.load() == 0) {
      Paint(set->outputList[0], 0x77, 8);  // half made, then it fails
      ++thrown;
      throw std::runtime_error("effect");
    }
    if (holdNext.exchange(false)) {
      Paint(set->outputList[0], 0x99, kWidth);
      entered.Set();
      // Bounded, so that a snapshot that waits for this frame fails the test, not hangs it.
      if (released.Wait(3000) != WaitResult::kSignalled) gaveUp = true;
      return 1;
    }
    Paint(set->outputList[0], 0x40, columns);
    ++painted;
    return 1;
  }
  int32_t columns = kWidth;
  std::atomic<int> throwOn{0};  // every n-th frame throws; 0 none
  std::atomic<bool> holdNext{false};
  Event entered{true, false};
  Event released{true, false};
  std::atomic<int> calls{0};
  std::atomic<int> painted{0};
  std::atomic<int> thrown{0};
  std::atomic<bool> gaveUp{false};
};

class CameraMemoryTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    InstallRealRovenna();                 // the snapshot's copy
    fakes.LendFrames(kFrameBytes, 0xA5);  // memory that held something else before
    engine = Start();
    ASSERT_NE(engine, nullptr);
    Select(std::make_shared<FakeSourceLog>(), kSourceMediaFile);
  }
  void TearDown() override {
    effect.released.Set();
    EngineTest::TearDown();
    Component<RovennaApi>::Install(nullptr);
  }
  void UseEffect(EffectObject* e) {
    EffectObject* chosen = e;
    int32_t use = 1;
    ASSERT_EQ(KVX_SelectEffect(&chosen, &use), S_OK);
    ASSERT_EQ(KVX_EnableEffect(1), S_OK);
  }
  // Runs until `frames` more frames reached the camera, then stops.
  void Play(int frames) {
    const int from = fakes.framesPushed.load();
    ASSERT_EQ(KVX_Run(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return fakes.framesPushed.load() >= from + frames; }));
    ASSERT_EQ(KVX_Stop(), S_OK);
    Barrier();  // the frame shown after the stop is out as well
  }
  bool IsLentArea(const uint8_t* p) const {
    return std::any_of(std::begin(fakes.lentAreas), std::end(fakes.lentAreas),
                       [p](const std::vector<uint8_t>& area) { return area.data() == p; });
  }

  VideoEngine* engine = nullptr;
  PaintingEffect effect;
};

}  // namespace

TEST_F(CameraMemoryTest, FramesAreComposedInTheCamerasMemoryAndPublishedFromIt) {
  UseEffect(&effect);
  Play(6);
  EXPECT_EQ(fakes.framesPublishedInPlace.load(), fakes.framesPushed.load())
      << "every frame published in place";
  const uint8_t* last = fakes.lastPushedPixels.load();
  ASSERT_TRUE(IsLentArea(last));
  EXPECT_EQ(fakes.lastPushedBytes.load(), kFrameBytes);
  EXPECT_TRUE(AllAre(last, kFrameBytes, 0x40));
  // The snapshot is that frame, shown where the camera keeps it.
  EXPECT_EQ(Peer(engine).DeliveredFrame().pixelHeader.pixels, last);
  FrameBuffer host(kWidth, kHeight);
  ASSERT_EQ(KVX_DoSnapShot(host.imageDescriptor), S_OK);
  EXPECT_TRUE(AllAre(host.pixelHeader.pixels, kFrameBytes, 0x40));
}

TEST_F(CameraMemoryTest, WhatAFrameLeavesUnwrittenIsBlackNotWhatTheMemoryHeld) {
  effect.columns = kWidth / 2;  // as a picture of another shape leaves its bars
  UseEffect(&effect);
  Play(7);  // every lent area more than once
  for (const std::vector<uint8_t>& area : fakes.lentAreas) {
    for (int32_t y = 0; y < kHeight; ++y) {
      const uint8_t* row = area.data() + y * kWidth * 4;
      ASSERT_TRUE(AllAre(row, kWidth * 2, 0x40)) << "row " << y;
      ASSERT_TRUE(AllAre(row + kWidth * 2, kWidth * 2, 0x00)) << "row " << y;
    }
  }
}

TEST_F(CameraMemoryTest, AFrameThatFailsIsNeverPublishedAndItsMemoryGoesBack) {
  effect.throwOn = 3;
  UseEffect(&effect);
  const int pushedBefore = fakes.framesPushed.load();
  ASSERT_EQ(KVX_Run(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return effect.thrown.load() >= 3; }));
  ASSERT_EQ(KVX_Stop(), S_OK);
  Barrier();
  EXPECT_GE(fakes.framesReturned.load(), 3);
  // Only painted frames reached the camera: every push was a frame the effect finished.
  EXPECT_LE(fakes.framesPushed.load() - pushedBefore, effect.painted.load());
  EXPECT_EQ(fakes.framesPublishedInPlace.load(), fakes.framesPushed.load());
  EXPECT_TRUE(AllAre(fakes.lastPushedPixels.load(), kFrameBytes, 0x40));
}

TEST_F(CameraMemoryTest, AnEffectThatTakesALargerInputThanTheCameraLendsGetsItsFramesCopiedIn) {
  struct LargeInputEffect : PaintingEffect {
    int32_t GetFlags() override { return kEffectChoosesInputSize; }
    int32_t NegotiateFormat(EffectFormatRequest* request) override {
      request->inputWidth = 1280;  // 4.9 MB a frame: more than the camera lends
      request->inputHeight = 960;
      return 0;
    }
  } large;
  UseEffect(&large);
  Play(3);
  const int inPlace = fakes.framesPublishedInPlace.load();
  Play(3);
  EXPECT_EQ(fakes.framesPublishedInPlace.load(), inPlace) << "no more frames composed in the camera's memory";
  EXPECT_FALSE(IsLentArea(fakes.lastPushedPixels.load()));
  EXPECT_EQ(fakes.lastPushedBytes.load(), kFrameBytes);
  EXPECT_GE(large.painted.load(), 6);
}

TEST_F(CameraMemoryTest, ASnapshotShowsTheNewestFrameWhileTheNextIsComposedInTheHostsEffect) {
  UseEffect(&effect);
  ASSERT_EQ(KVX_Run(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return fakes.framesPushed.load() >= 3; }));
  effect.holdNext = true;
  ASSERT_EQ(effect.entered.Wait(3000), WaitResult::kSignalled);  // the next frame is half made
  FrameBuffer host(kWidth, kHeight);
  EXPECT_EQ(KVX_DoSnapShot(host.imageDescriptor), S_OK);
  EXPECT_FALSE(effect.gaveUp.load()) << "the snapshot waited for the host's effect";
  EXPECT_TRUE(AllAre(host.pixelHeader.pixels, kFrameBytes, 0x40))
      << "the snapshot saw the frame in the making";
  effect.released.Set();
  KVX_Stop();
}

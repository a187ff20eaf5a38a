// The host's side roads of the frame: the preview it renders with its own effect, and the
// snapshot. Neither may make the worker wait on the host's code.
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "tests/engine/EngineTestPeer.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

class PreviewSnapshotTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine = Start();
    ASSERT_NE(engine, nullptr);
  }
  VideoEngine* engine = nullptr;
};

}  // namespace

TEST_F(PreviewSnapshotTest, PreviewSizesBeyondTheFrameLimitsAreRefusedWithNothingAllocated) {
  struct Case {
    int32_t width, height;
    HRESULT expected;
  };
  const Case cases[] = {
      {100000, 4096, E_FAIL},                                            // 1.6 GB a buffer
      {16385, 1, E_FAIL},     {1, 16385, E_FAIL}, {7681, 4320, E_FAIL},  // past 8K's pixel count
      {-1, 120, E_FAIL},      {160, -1, E_FAIL},  {INT32_MIN, INT32_MIN, E_FAIL},
      {0, 0, E_FAIL},         {0, 120, E_FAIL},   {160, 0, E_FAIL},  // no pixels to preview
      {16384, 1, S_OK},       {1920, 1080, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ASSERT_EQ(KVX_BeginPreview(160, 120), S_OK);
    const uint8_t* before = Peer(engine).PreviewImage().pixelHeader.pixels;
    EXPECT_EQ(KVX_BeginPreview(c.width, c.height), c.expected);
    if (c.expected < 0) {
      // Refused: both buffers keep the preview that was on.
      EXPECT_EQ(Peer(engine).PreviewImage().pixelHeader.pixels, before);
      EXPECT_EQ(Peer(engine).PreviewImage().pixelHeader.width, 160);
      EXPECT_EQ(Peer(engine).PreviewCopy().pixelHeader.width, 160);
    } else {
      EXPECT_EQ(Peer(engine).PreviewImage().pixelHeader.width, c.width);
      EXPECT_EQ(Peer(engine).PreviewCopy().pixelHeader.height, c.height);
    }
  }
  EXPECT_EQ(KVX_EndPreview(), S_OK);
}

// Without a preview (never begun, ended, or begun at a size without pixels) a preview frame is
// refused: the host's effect is never handed an image without pixels, and the host's image
// stays as it was. The same holds for an effect that asks for an input without pixels.
TEST_F(PreviewSnapshotTest, APreviewFrameWithoutAPreviewIsRefusedAndCallsNoEffect) {
  struct CountingPreview : EffectObject {
    int32_t GetFlags() override { return flags; }
    int32_t NegotiateFormat(EffectFormatRequest* request) override {
      request->inputWidth = inputWidth;
      request->inputHeight = inputHeight;
      return 0;
    }
    int32_t Process(int32_t, int32_t*, EffectFrameSet* set) override {
      ++calls;
      const PixelHeader* in = set->inputImage->pixelHeader;
      const PixelHeader* out = set->outputList[0]->pixelHeader;
      if (in == nullptr || in->pixels == nullptr || out == nullptr || out->pixels == nullptr ||
          in->bytesPerPixel != 4 || out->bytesPerPixel != 4) {
        ++withoutPixels;
      }
      return 1;
    }
    int32_t flags = 0, inputWidth = 0, inputHeight = 0;
    int calls = 0, withoutPixels = 0;
  };
  const auto refused = [&](CountingPreview& effect, HRESULT expected, const char* when) {
    ImageDescriptor image;
    std::memset(&image, 0x5A, sizeof(image));
    EXPECT_EQ(KVX_GetPreviewFrame(&effect, &image), expected) << when;
    const ImageDescriptor* bytes = &image;
    for (size_t i = 0; i < sizeof(image); ++i)
      ASSERT_EQ(reinterpret_cast<const uint8_t*>(bytes)[i], 0x5A) << when << ": the host's image was written";
    EXPECT_FALSE(engine->IsQueued(kCmdCopyPreview)) << when;
  };
  // A captured frame for the preview copies (with its aspect, which a sized effect is told).
  Select(std::make_shared<FakeSourceLog>(), kSourceMediaFile);
  CountingPreview plain;
  refused(plain, E_FAIL, "before KVX_BeginPreview");
  ASSERT_EQ(KVX_BeginPreview(160, 120), S_OK);
  ImageDescriptor image{};
  ASSERT_EQ(KVX_GetPreviewFrame(&plain, &image), S_OK);
  EXPECT_EQ(plain.calls, 1);
  Barrier();
  ASSERT_EQ(KVX_EndPreview(), S_OK);
  refused(plain, E_FAIL, "after KVX_EndPreview");
  EXPECT_EQ(KVX_BeginPreview(0, 0), E_FAIL);
  refused(plain, E_FAIL, "after KVX_BeginPreview(0, 0)");
  EXPECT_EQ(plain.calls, 1);

  // A preview effect that chooses its input size and asks for none at all gets no Process.
  ASSERT_EQ(KVX_BeginPreview(160, 120), S_OK);
  CountingPreview sized;
  sized.flags = kEffectChoosesInputSize;
  EXPECT_EQ(KVX_GetPreviewFrame(&sized, &image), S_OK);  // the call succeeds, nothing is rendered
  Barrier();
  sized.inputWidth = 80;
  sized.inputHeight = 60;
  EXPECT_EQ(KVX_GetPreviewFrame(&sized, &image), S_OK);
  EXPECT_EQ(sized.calls, 1);
  EXPECT_EQ(plain.withoutPixels + sized.withoutPixels, 0);
  EXPECT_EQ(KVX_EndPreview(), S_OK);
}

TEST_F(PreviewSnapshotTest, ASnapshotNeverWaitsForTheHostsEffect) {
  // The host holds its own lock while it takes a snapshot; its camera effect needs that lock.
  struct LockingEffect : EffectObject {
    std::mutex* hostLock = nullptr;
    Event entered{true, false};
    std::atomic<bool> gaveUp{false};
    int32_t Process(int32_t, int32_t*, EffectFrameSet*) override {
      // Bounded, and only once, so that a snapshot that waits for this frame fails the test
      // instead of hanging it.
      if (gaveUp) return 1;
      if (hostLock->try_lock()) {
        hostLock->unlock();
        return 1;
      }
      entered.Set();  // only once the worker really waits for the host's lock
      // Polled rather than a timed lock, which the race detector cannot follow.
      const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      while (!hostLock->try_lock()) {
        if (std::chrono::steady_clock::now() > giveUpAt) {
          gaveUp = true;
          return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      hostLock->unlock();
      return 1;
    }
  } effect;
  std::mutex hostLock;
  effect.hostLock = &hostLock;
  Select(std::make_shared<FakeSourceLog>(), kSourceMediaFile);
  EffectObject* chosen = &effect;
  int32_t use = 1;
  ASSERT_EQ(KVX_SelectEffect(&chosen, &use), S_OK);
  ASSERT_EQ(KVX_EnableEffect(1), S_OK);
  ASSERT_EQ(KVX_Run(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return fakes.framesPushed.load() > 0; }));

  effect.entered.Reset();
  hostLock.lock();
  ASSERT_EQ(effect.entered.Wait(3000), WaitResult::kSignalled);  // the worker waits inside the effect
  ImageDescriptor image{};
  FrameBuffer host(320, 240);
  image = *host.imageDescriptor;
  EXPECT_EQ(KVX_DoSnapShot(&image), S_OK);
  hostLock.unlock();
  EXPECT_FALSE(effect.gaveUp.load()) << "the snapshot waited for a frame in the host's effect";
  KVX_Stop();
  // The effect lives on this stack, and stopping draws one more frame through it: the worker
  // must be done with it before it goes.
  EXPECT_EQ(KVX_EnableEffect(0), S_OK);
  Barrier();
}

TEST_F(PreviewSnapshotTest, ASlowPreviewEffectNeverHoldsUpTheCamera) {
  // A preview effect that waits for the camera's next frames: it gets them only if the worker
  // goes on while the host renders.
  struct WaitingPreview : EffectObject {
    EngineFakes* fakes = nullptr;
    std::atomic<int> starved{0};
    int32_t Process(int32_t, int32_t*, EffectFrameSet*) override {
      const int from = fakes->framesPushed.load();
      if (!WaitUntil([&] { return fakes->framesPushed.load() >= from + 5; }, 3000)) ++starved;
      return 1;
    }
  } preview;
  preview.fakes = &fakes;
  Select(std::make_shared<FakeSourceLog>(), kSourceMediaFile);
  ASSERT_EQ(KVX_Run(), S_OK);
  ASSERT_EQ(KVX_BeginPreview(160, 120), S_OK);
  ImageDescriptor image{};
  for (int call = 0; call < 3; ++call) {
    ASSERT_EQ(KVX_GetPreviewFrame(&preview, &image), S_OK);  // posts a copy, then renders slowly
  }
  EXPECT_EQ(preview.starved.load(), 0);
  EXPECT_EQ(image.pixelHeader, &Peer(engine).PreviewImage().pixelHeader);
  EXPECT_EQ(KVX_EndPreview(), S_OK);
  KVX_Stop();
}

TEST_F(PreviewSnapshotTest, TheCameraGetsOnlyComposedFrames) {
  // No logo picture exists here: selecting a moving source has nothing to show, so the camera
  // gets nothing until the source's first frame is composed.
  Select(std::make_shared<FakeSourceLog>(), kSourceMediaFile,
         [](FakeVideoSource& s) { s.opensEmpty = true; });
  Barrier();
  EXPECT_EQ(fakes.framesPushed.load(), 0);
  ASSERT_EQ(KVX_Run(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return fakes.framesPushed.load() >= 3; }));
  KVX_Stop();
  Barrier();  // stopping answers before it draws the logo's frame: that frame is done too
  // The snapshot is the last frame the camera got, at the camera's size.
  FrameBuffer host(320, 240);
  EXPECT_EQ(KVX_DoSnapShot(host.imageDescriptor), S_OK);
  EXPECT_EQ(Peer(engine).DeliveredFrame().pixelHeader.width, 320);
}

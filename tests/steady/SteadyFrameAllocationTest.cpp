// The worker's steady frame cycle, counted for allocations: take the tick, read the source,
// compose with the real image transfer (libyuv) and stages, push to the camera, sleep, post
// the next tick, with the size poll going on. Each path is counted over a steady second on
// the worker thread alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "api/KvxApi.h"
#include "compositing/EffectObject.h"
#include "engine/EngineSeams.h"
#include "engine/VideoEngine.h"
#include "platform/ComponentTable.h"
#include "platform/Ostrel.h"
#include "platform/uRovenna.h"
#include "tests/fakes/EngineFakes.h"
#include "tests/support/AllocationCounter.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr int kWarmUpFrames = 20;  // caches, tables and buffers settle
constexpr auto kCounted = std::chrono::seconds(1);

// A moving source that hands out a frame of the camera's size each read, in memory it keeps,
// and starts and ends the count on the worker that reads it.
class SteadySource : public VideoSource {
 public:
  int32_t IsSameSource(const int32_t*, const SourceDescriptor*) override { return 0; }
  HRESULT Open(FrameBuffer*) override { return S_OK; }
  HRESULT Close() override { return S_OK; }
  HRESULT Stop() override { return S_OK; }
  HRESULT Pause() override { return S_OK; }
  HRESULT Run() override { return S_OK; }
  HRESULT Seek(int32_t) override { return S_OK; }
  double GetFrameRate() override { return 100.0; }
  HRESULT ShowSetupDialog(const HostWindow*) override { return S_OK; }
  HRESULT GetPosition(int32_t* ms) override {
    *ms = 0;
    return S_OK;
  }
  HRESULT GetDuration(int32_t* ms) override {
    *ms = 0;
    return S_OK;
  }
  HRESULT ReadFrame(FrameBuffer* frames) override {
    frames->Resize(kWidth, kHeight);
    // Moving content: a gradient that shifts each frame.
    for (int32_t y = 0; y < kHeight; ++y) {
      uint8_t* row = frames->pixelHeader.pixels + static_cast<size_t>(y) * frames->pixelHeader.stride;
      std::memset(row, (y + frame_) & 0xFF, static_cast<size_t>(kWidth) * 4);
    }
    ++frame_;
    if (frame_ == kWarmUpFrames) {
      AllocationCounter::WatchCallingThread();
      countStart_ = std::chrono::steady_clock::now();
    } else if (frame_ > kWarmUpFrames && !done.load() && std::chrono::steady_clock::now() - countStart_ >= kCounted) {
      AllocationCounter::Stop();
      allocations = AllocationCounter::Count();
      frames_ = frame_ - kWarmUpFrames;
      done = true;
    }
    return S_OK;
  }
  HRESULT SetOutputSize(int32_t*, int32_t*) override { return S_OK; }
  HRESULT GetOutputSize(int32_t*, int32_t*) override { return S_OK; }
  int32_t GetKind() override { return kSourceMediaFile; }
  HRESULT SetEventCallback(HostEventCallback) override { return S_OK; }

  std::atomic<bool> done{false};
  uint64_t allocations = 0;
  int countedFrames() const { return frames_; }

 private:
  int frame_ = 0;
  int frames_ = 0;
  std::chrono::steady_clock::time_point countStart_;
};

// A host effect that copies its input to its output through the image transfer.
class CopyEffect : public EffectObject {
 public:
  int32_t Process(int32_t, int32_t*, EffectFrameSet* set) override {
    return Succeeded(RovennaCopyImage(*set->outputList[0], *set->inputImage, 1)) ? 1 : 0;
  }
};

struct PathCase {
  const char* name;
  bool tone, enhance, effect, zoom, face;
};

class SteadyFrameAllocationTest : public ::testing::TestWithParam<PathCase> {
 protected:
  void SetUp() override {
    ResetEngineSeams();
    EngineLimitsForTest().pollPeriodMs = 50;  // polls during the count, too
    InstallRealRovenna();
    InstallRealOstrel();
    fakes.SetClientSize(kWidth, kHeight);
    uintptr_t window = 0;
    ASSERT_EQ(KVX_Initialize(&window), S_OK);
  }
  void TearDown() override {
    KVX_Release();
    ResetEngineSeams();
    Component<RovennaApi>::Install(nullptr);
    Component<OstrelApi>::Install(nullptr);
  }

  // Plays the steady source with the path's stages until the count is done.
  SteadySource* Play(const PathCase& c) {
    auto* source = new SteadySource();
    GetEngine()->SyncCall({kCmdSelectSource, reinterpret_cast<uintptr_t>(source)}, true, true, kInfinite);
    if (c.effect) {
      EffectObject* chosen = &effect;
      int32_t use = 1;
      KVX_SelectEffect(&chosen, &use);
      KVX_EnableEffect(1);
    }
    if (c.tone) {
      int32_t brightness = 60, contrast = 55;
      KVX_SetEnhance(&brightness, &contrast, 0, 0);
    }
    if (c.enhance) KVX_EnableAutoEnhance(1);
    if (c.face) KVX_EnableFaceTracking(1);
    if (c.zoom) {
      const ZoomRect zoom{40, 30, 280, 210};
      KVX_SetDigitalZoom(&zoom);
    }
    EXPECT_EQ(KVX_Run(), S_OK);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!source->done.load() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    KVX_Stop();
    return source;
  }

  EngineFakes fakes;
  CopyEffect effect;
};

}  // namespace

// Our own paths allocate nothing per frame once they are steady.
TEST_P(SteadyFrameAllocationTest, TheWorkerAllocatesNothingOverASteadySecond) {
  const PathCase& c = GetParam();
  SteadySource* source = Play(c);
  ASSERT_TRUE(source->done.load());
  EXPECT_GT(source->countedFrames(), 5);
  EXPECT_EQ(source->allocations, 0u) << c.name << ": " << source->allocations << " allocations in "
                                     << source->countedFrames() << " frames";
}

INSTANTIATE_TEST_SUITE_P(OurPaths, SteadyFrameAllocationTest,
                         ::testing::Values(PathCase{"plain", false, false, false, false, false},
                                           PathCase{"tone", true, false, false, false, false},
                                           PathCase{"enhance", false, true, false, false, false},
                                           PathCase{"effect", false, false, true, false, false},
                                           PathCase{"toneEnhanceEffect", true, true, true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The zoom (libyuv's scaler allocates a row buffer per call) and face focus (OpenCV's
// cascade) allocate in their libraries; their counts are reported, not held to zero.
class LibraryPathAllocations : public SteadyFrameAllocationTest {};

TEST_P(LibraryPathAllocations, AreCountedOverASteadySecond) {
  const PathCase& c = GetParam();
  SteadySource* source = Play(c);
  ASSERT_TRUE(source->done.load());
  std::printf("[ counted  ] %s: %llu allocations in %d frames (%.1f a frame)\n", c.name,
              static_cast<unsigned long long>(source->allocations), source->countedFrames(),
              static_cast<double>(source->allocations) / source->countedFrames());
}

INSTANTIATE_TEST_SUITE_P(LibraryPaths, LibraryPathAllocations,
                         ::testing::Values(PathCase{"zoom", false, false, false, true, false},
                                           PathCase{"face", false, false, false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The worker's steady frame cycle, counted for allocations: take the tick, read the source,
// compose with the real image transfer (libyuv) and stages, push to the camera, sleep, post
// the next tick, with the size poll going on. Each path is counted over a steady second on
// the worker thread alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "api/KvxApi.h"
#include "compositing/EffectObject.h"
#include "engine/EngineSeams.h"
#include "engine/VideoEngine.h"
#include "platform/ComponentTable.h"
#include "platform/Ostrel.h"
#include "platform/uRovenna.h"
#include "tests/fakes/EngineFakes.h"
#include "tests/fakes/FakeVideoSource.h"
#include "tests/support/AllocationCounter.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr int kWarmUpFrames = 20;  // caches, tables and buffers settle
constexpr auto kCounted = std::chrono::seconds(1);

// Starts and ends the count on the worker, from inside the source's reads: after the warm-up,
// for a steady second.
struct SteadyCount {
  int frame = 0;
  int counted = 0;
  uint64_t allocations = 0;
  std::atomic<bool> done{false};
  std::chrono::steady_clock::time_point start;

  void OnRead() {
    ++frame;
    if (frame == kWarmUpFrames) {
      AllocationCounter::WatchCallingThread();
      start = std::chrono::steady_clock::now();
    } else if (frame > kWarmUpFrames && !done.load() &&
               std::chrono::steady_clock::now() - start >= kCounted) {
      AllocationCounter::Stop();
      allocations = AllocationCounter::Count();
      counted = frame - kWarmUpFrames;
      done = true;
    }
  }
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
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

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

  // Plays a moving source of the camera's size with the path's stages until the count is done.
  void Play(const PathCase& c) {
    auto log = std::make_shared<FakeSourceLog>();
    log->calls.reserve(100000);  // the fake's own log never grows during the count
    auto* source = new FakeVideoSource(log, kSourceMediaFile);
    source->frameRate = 100.0;
    source->frameWidth = kWidth;
    source->frameHeight = kHeight;
    source->onRead = [this] { count.OnRead(); };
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
    while (!count.done.load() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    KVX_Stop();
  }

  EngineFakes fakes;
  CopyEffect effect;
  SteadyCount count;
};

}  // namespace

const PathCase kOurPaths[] = {
    {"plain", false, false, false, false, false},          {"tone", true, false, false, false, false},
    {"enhance", false, true, false, false, false},         {"effect", false, false, true, false, false},
    {"toneEnhanceEffect", true, true, true, false, false},
};

// Our own paths allocate nothing per frame once they are steady.
TEST_P(SteadyFrameAllocationTest, TheWorkerAllocatesNothingOverASteadySecond) {
  const PathCase& c = GetParam();
  Play(c);
  ASSERT_TRUE(count.done.load());
  EXPECT_GT(count.counted, 5);
  EXPECT_EQ(count.allocations, 0u) << c.name << ": " << count.allocations << " allocations in "
                                   << count.counted << " frames";
}

INSTANTIATE_TEST_SUITE_P(OurPaths, SteadyFrameAllocationTest, ::testing::ValuesIn(kOurPaths),
                         [](const auto& test) { return std::string(test.param.name); });

// The same paths with a camera that lends the memory of the next frame: composed there.
class InCameraFrameAllocationTest : public SteadyFrameAllocationTest {
 protected:
  void SetUp() override {
    SteadyFrameAllocationTest::SetUp();
    fakes.LendFrames(kWidth * kHeight * 4);
  }
};

TEST_P(InCameraFrameAllocationTest, TheWorkerAllocatesNothingOverASteadySecond) {
  const PathCase& c = GetParam();
  Play(c);
  ASSERT_TRUE(count.done.load());
  EXPECT_GT(count.counted, 5);
  EXPECT_GE(fakes.framesPublishedInPlace.load(), count.counted)
      << "the frames were composed in the camera's memory";
  EXPECT_EQ(count.allocations, 0u) << c.name << ": " << count.allocations << " allocations in "
                                   << count.counted << " frames";
}

INSTANTIATE_TEST_SUITE_P(OurPaths, InCameraFrameAllocationTest, ::testing::ValuesIn(kOurPaths),
                         [](const auto& test) { return std::string(test.param.name); });

// The zoom (libyuv's scaler allocates a row buffer per call) and face focus (OpenCV's
// cascade) allocate in their libraries; their counts are reported, not held to zero.
class LibraryPathAllocations : public SteadyFrameAllocationTest {};

TEST_P(LibraryPathAllocations, AreCountedOverASteadySecond) {
  const PathCase& c = GetParam();
  Play(c);
  ASSERT_TRUE(count.done.load());
  std::printf("[ counted  ] %s: %llu allocations in %d frames (%.1f a frame)\n", c.name,
              static_cast<unsigned long long>(count.allocations), count.counted,
              static_cast<double>(count.allocations) / count.counted);
}

INSTANTIATE_TEST_SUITE_P(LibraryPaths, LibraryPathAllocations,
                         ::testing::Values(PathCase{"zoom", false, false, false, true, false},
                                           PathCase{"face", false, false, false, false, true}),
                         [](const auto& test) { return std::string(test.param.name); });

// The camera's frame rate while the host renders its preview with a slow preview effect, against
// the same camera without a preview (the baseline, in the same run). A 15 fps source; the host
// calls KVX_GetPreviewFrame back to back with an effect that takes `render` ms a frame. The
// figure is frames pushed to the camera a second, over one-second windows.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "api/KvxApi.h"
#include "compositing/EffectObject.h"
#include "engine/EngineSeams.h"
#include "engine/VideoEngine.h"
#include "tests/fakes/EngineFakes.h"
#include "tests/fakes/FakeVideoSource.h"

namespace {

class SlowPreview : public EffectObject {
 public:
  explicit SlowPreview(int ms) : ms_(ms) {}
  int32_t Process(int32_t, int32_t*, EffectFrameSet*) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms_));
    return 1;
  }

 private:
  int ms_;
};

void BM_CameraRateWhileTheHostPreviews(benchmark::State& state) {
  const int renderMs = static_cast<int>(state.range(0));
  ResetEngineSeams();
  EngineLimitsForTest().pollPeriodMs = 3600000;
  EngineFakes fakes;
  uintptr_t window = 0;
  if (KVX_Initialize(&window) != S_OK) {
    state.SkipWithError("the engine did not start");
    return;
  }
  auto* source = new FakeVideoSource(std::make_shared<FakeSourceLog>(), kSourceMediaFile);
  source->frameRate = 15.0;
  GetEngine()->SyncCall({kCmdSelectSource, reinterpret_cast<uintptr_t>(source)}, true, true, kInfinite);
  KVX_Run();
  std::atomic<bool> stop{false};
  std::thread host;
  SlowPreview preview(renderMs);
  if (renderMs > 0) {
    KVX_BeginPreview(160, 120);
    host = std::thread([&] {
      ImageDescriptor image{};
      while (!stop.load()) KVX_GetPreviewFrame(&preview, &image);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // settled
  double frames = 0, seconds = 0;
  for (auto _ : state) {
    const int before = fakes.framesPushed.load();
    const auto begin = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    frames += fakes.framesPushed.load() - before;
    seconds += elapsed;
    state.SetIterationTime(elapsed);
  }
  stop = true;
  if (host.joinable()) host.join();
  KVX_EndPreview();
  KVX_Release();
  ResetEngineSeams();
  state.counters["fps"] = frames / seconds;
}

BENCHMARK(BM_CameraRateWhileTheHostPreviews)
    ->ArgName("previewMs")
    ->Arg(0)
    ->Arg(200)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

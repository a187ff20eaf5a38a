// Brightness and contrast of a 32-bit frame at each level (level 2 with the SSE2 kernels and,
// where the processor has it, the AVX2 ones), against memcpy of the same bytes and OpenCV's
// table lookup on one thread.
#include <benchmark/benchmark.h>

#include <cstring>
#include <opencv2/core.hpp>
#include <vector>

#include "imaging/ToneEngine.h"
#include "imaging/ToneKernels.h"
#include "platform/CpuFeatures.h"

namespace {

// Checks and times the tone engine on a patterned frame. Each run of ToneApplyAtLevel makes two
// engines, the one under test and a table engine at kSimdNone whose output is the reference, and
// ends in an error if their bytes differ. The memcpy and OpenCV runs use the same Frame pattern
// and count the same bytes, so the rates can be compared.
constexpr double kBrightness = 0.2, kContrast = 0.5;

struct Frame {
  int32_t width, height;
  std::vector<uint8_t> src, dst;
  // dst takes its size from src, which works because src is declared first and so is initialised
  // first.
  Frame(int32_t w, int32_t h) : width(w), height(h), src(size_t(w) * h * 4), dst(src.size()) {
    // As 7 is odd, 256 consecutive bytes within a 2048-byte block take every value once, so the
    // whole tone table is exercised. The shift moves the pattern on by one per block: byte 0 is 0
    // and byte 2048 is 1.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
  }
  size_t Bytes() const { return src.size(); }
};

// range(3) = 0 masks AVX2 out, so that level 2 runs its SSE2 kernels.
void ToneApplyAtLevel(benchmark::State& state) {
  const auto level = static_cast<SimdLevel>(state.range(0));
  Frame f(static_cast<int32_t>(state.range(1)), static_cast<int32_t>(state.range(2)));
  // Tested before any engine exists, so this return has nothing to release. Without it, a run
  // named avx2:1 could time other kernels.
  if (state.range(3) != 0 && (level != kSimdSse2 || !ProbeCpuFeatures().Has(kCpuAvx2))) {
    state.SkipWithError("no AVX2 kernels at this level on this processor");
    return;
  }
  ToneEngine* engine = nullptr;
  {
    // Only the creation of the engine under test sees the mask; the table engine is made after it
    // has ended.
    ScopedCpuFeatureMask mask(state.range(3) != 0 ? ~0u : ~uint32_t{kCpuAvx2});
    engine = ToneEngineCreateAtLevel(level);
  }
  ToneEngine* table = ToneEngineCreateAtLevel(kSimdNone);
  if (engine == nullptr || table == nullptr) {
    state.SkipWithError("level not available on this processor");
    ToneEngineDestroy(&engine);
    ToneEngineDestroy(&table);
    return;
  }
  // The reference is made once, outside the timed loop, with the same arguments as the timed
  // calls.
  std::vector<uint8_t> want(f.Bytes());
  ToneEngineApply(kBrightness, kContrast, 10, f.src.data(), f.width * 4, want.data(), f.width * 4, f.width,
                  f.height, table);
  for (auto _ : state) {
    ToneEngineApply(kBrightness, kContrast, 10, f.src.data(), f.width * 4, f.dst.data(), f.width * 4, f.width,
                    f.height, engine);
    benchmark::DoNotOptimize(f.dst.data());
    benchmark::ClobberMemory();
  }
  // src is never written, so every iteration should give the same bytes and checking the last is
  // enough. A mismatch turns the run into an error instead of a figure.
  if (f.dst != want) state.SkipWithError("bytes differ from the table");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.Bytes()));
  state.SetLabel(engine->kernels->name);
  ToneEngineDestroy(&engine);
  ToneEngineDestroy(&table);
}

void MemcpyBaseline(benchmark::State& state) {
  Frame f(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  for (auto _ : state) {
    std::memcpy(f.dst.data(), f.src.data(), f.Bytes());
    benchmark::DoNotOptimize(f.dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.Bytes()));
}

void OpenCvLut(benchmark::State& state) {
  cv::setNumThreads(1);
  Frame f(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  ToneTable table;
  // The cast truncates, so 0.2 * 128 = 25.6 is passed as 25.
  BuildToneTable(&table, static_cast<int32_t>(kBrightness * 128), 90, 10);
  // Refers to table.bytes without copying, so table must outlive the loop. A one-channel table is
  // applied to all four channels of src.
  cv::Mat lut(1, 256, CV_8U, table.bytes);
  cv::Mat src(f.height, f.width, CV_8UC4, f.src.data());
  cv::Mat dst(f.height, f.width, CV_8UC4, f.dst.data());
  for (auto _ : state) {
    cv::LUT(src, lut, dst);
    benchmark::DoNotOptimize(f.dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.Bytes()));
}

}  // namespace

// AVX2 gets its own rows because it is valid only with level 2; in the product it would add
// skipped runs for levels 0 and 1. That makes four runs for each frame size.
BENCHMARK(ToneApplyAtLevel)
    ->ArgNames({"level", "w", "h", "avx2"})
    ->ArgsProduct({{0, 1, 2}, {1280}, {720}, {0}})
    ->Args({2, 1280, 720, 1})
    ->ArgsProduct({{0, 1, 2}, {1920}, {1080}, {0}})
    ->Args({2, 1920, 1080, 1});
BENCHMARK(MemcpyBaseline)->ArgNames({"w", "h"})->Args({1280, 720})->Args({1920, 1080});
BENCHMARK(OpenCvLut)->ArgNames({"w", "h"})->Args({1280, 720})->Args({1920, 1080});

BENCHMARK_MAIN();

// Automatic enhancement of a 32-bit 720p frame as the pipeline runs it (format 4, mode 2,
// every frame analysed) with the SSE2 and the AVX2 kernels, its parts, memcpy of the frame and an
// OpenCV job of the same kind (BGRA to YUV, equalised luma, back) on one thread.
#include <benchmark/benchmark.h>

#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "imaging/AutoEnhance.h"
#include "imaging/EnhanceAnalysis.h"
#include "imaging/EnhanceConversions.h"
#include "platform/CpuFeatures.h"

namespace {

// Times enhancement of one synthetic picture, first as whole-frame jobs and then step by step.
// Each benchmark builds its own copy with Scene() before its timed loop, so none sees a frame
// changed by another. The whole-frame run goes through an AutoEnhanceEngine, while the parts call
// the conversion, histogram, gamma and curve functions directly on a YUYV work buffer. A part that
// needs the output of an earlier step prepares it outside the loop, so the figure covers its own
// step alone.
constexpr int32_t kW = 1280, kH = 720;

// A dim, low-contrast scene with texture, so that the levels and the gamma have work to do.
std::vector<uint8_t> Scene() {
  std::vector<uint8_t> px(size_t(kW) * kH * 4);
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      uint8_t* p = &px[(size_t(y) * kW + x) * 4];
      // No channel can wrap: base runs from 40 at the top left to 40 + 89 + 39 = 168 at the bottom
      // right, and noise is the top four bits of a hash, 0 to 15. The bytes therefore stay between
      // 40 and 188.
      const int base = 40 + (x * 90) / kW + (y * 40) / kH;
      const int noise = static_cast<int>((x * 2654435761u + y * 40503u) >> 28);
      p[0] = static_cast<uint8_t>(base + noise);
      p[1] = static_cast<uint8_t>(base + 10 - noise / 2);
      p[2] = static_cast<uint8_t>(base + 20);
      p[3] = 255;
    }
  }
  return px;
}

// range(0) = 0: AVX2 masked out, so that the engine runs the SSE2 conversions.
void AutoEnhanceFrame(benchmark::State& state) {
  std::vector<uint8_t> frame = Scene();
  AutoEnhanceEngine* engine = nullptr;
  {
    // The mask covers creation only, so the kernels have to be chosen inside AutoEnhanceCreate;
    // the label below reports which ones were. With ~0u nothing is masked and the processor's own
    // features decide.
    ScopedCpuFeatureMask mask(state.range(0) != 0 ? ~0u : ~uint32_t{kCpuAvx2});
    engine = AutoEnhanceCreate();
  }
  state.SetLabel(engine->kernels->name);
  AutoEnhanceSetFormat(engine, 4);
  AutoEnhanceSetMode(engine, 2);
  for (auto _ : state) {
    // Asked for again before each Apply, so that no iteration is timed without the analysis. Apply
    // gets a single buffer, the frame itself.
    AutoEnhanceSetReanalyse(engine, 1);
    benchmark::DoNotOptimize(AutoEnhanceApply(engine, frame.data(), kW, kH, kW * 4));
    benchmark::ClobberMemory();
  }
  // Counts the 32-bit frame, 1280 * 720 * 4 = 3686400 bytes, as the memcpy and OpenCV runs do, so
  // the three rates compare directly. The parts set no byte count and report time only.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
  AutoEnhanceDestroy(engine);
}

void MemcpyFrame(benchmark::State& state) {
  const std::vector<uint8_t> src = Scene();
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}

void OpenCvEqualise(benchmark::State& state) {
  cv::setNumThreads(1);
  std::vector<uint8_t> frame = Scene();
  // Wraps the vector's memory without copying, so frame must outlive bgra. The last conversion in
  // the loop finds the size and type it needs and writes back into the same memory; later
  // iterations thus start from an equalised picture.
  cv::Mat bgra(kH, kW, CV_8UC4, frame.data());
  cv::Mat bgr, yuv, back;
  std::vector<cv::Mat> planes;
  for (auto _ : state) {
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV);
    // equalizeHist takes a single 8-bit channel, so luma is split out as plane 0, equalised in
    // place and merged back with its untouched chroma.
    cv::split(yuv, planes);
    cv::equalizeHist(planes[0], planes[0]);
    cv::merge(planes, yuv);
    cv::cvtColor(yuv, back, cv::COLOR_YUV2BGR);
    cv::cvtColor(back, bgra, cv::COLOR_BGR2BGRA);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}

// The parts, to see where a frame's time goes.
void PartBgrxToYuyv(benchmark::State& state) {
  const std::vector<uint8_t> frame = Scene();
  // YUYV holds two bytes a pixel, hence rows of kW * 2 here against kW * 4 in the frame.
  std::vector<uint8_t> work(size_t(kW) * kH * 2);
  for (auto _ : state) {
    ConvertBgrx32ToYuyv(frame.data(), kW * 4, work.data(), kW * 2, kW, kH);
    benchmark::ClobberMemory();
  }
}

void PartYuyvToBgrx(benchmark::State& state) {
  std::vector<uint8_t> frame = Scene();
  std::vector<uint8_t> work(size_t(kW) * kH * 2);
  // Fills the work buffer once, untimed; the loop then converts the same YUYV input each time and
  // overwrites frame.
  ConvertBgrx32ToYuyv(frame.data(), kW * 4, work.data(), kW * 2, kW, kH);
  for (auto _ : state) {
    ConvertYuyvToBgrx32(work.data(), kW * 2, frame.data(), kW * 4, kW, kH);
    benchmark::ClobberMemory();
  }
}

void PartHistogram(benchmark::State& state) {
  const std::vector<uint8_t> frame = Scene();
  std::vector<uint8_t> work(size_t(kW) * kH * 2);
  ConvertBgrx32ToYuyv(frame.data(), kW * 4, work.data(), kW * 2, kW, kH);
  LumaCounts h;
  for (auto _ : state) {
    LumaHistogram({work.data(), kW, kH, kW * 2, 2}, h);
    benchmark::DoNotOptimize(h);
  }
}

// range(0) = 0: the scene's histogram; 1: every bin filled (the most terms a search can have).
void PartSearchGamma(benchmark::State& state) {
  const std::vector<uint8_t> frame = Scene();
  std::vector<uint8_t> work(size_t(kW) * kH * 2);
  ConvertBgrx32ToYuyv(frame.data(), kW * 4, work.data(), kW * 2, kW, kH);
  LumaCounts h;
  LumaHistogram({work.data(), kW, kH, kW * 2, 2}, h);
  if (state.range(0) == 1)
    for (int i = 0; i < 256; ++i) h[i] = kW * kH / 256;
  AutoEnhanceEngine engine;
  for (auto _ : state) {
    // The engine is reused, so mean is put back to -1 for each iteration to start alike.
    // ComputeLevels must run first, as SearchGamma takes its result m.
    engine.mean = -1;
    const int32_t m = ComputeLevels(&engine, h, uint64_t(kW) * kH);
    SearchGamma(&engine, h, m);
    benchmark::DoNotOptimize(engine.gamma);
  }
}

void PartCurves(benchmark::State& state) {
  const std::vector<uint8_t> frame = Scene();
  std::vector<uint8_t> work(size_t(kW) * kH * 2);
  ConvertBgrx32ToYuyv(frame.data(), kW * 4, work.data(), kW * 2, kW, kH);
  AutoEnhanceEngine engine;
  // Fixed values stand in for the analysis, which keeps the histogram and the gamma search out of
  // this figure.
  engine.a = 200;
  engine.b = -20;
  engine.gamma = 0.9;
  EnhanceCurve luma, chroma;
  std::vector<uint16_t> pairCurve(kPairCurveWords);
  for (auto _ : state) {
    // Building the tables is timed along with applying them. The order matters: the pair curve is
    // made from luma and chroma, and the apply step reads all three.
    BuildEnhanceCurves(engine, luma, chroma);
    BuildPairCurve(luma, chroma, pairCurve.data());
    ApplyEnhancePacked({work.data(), kW, kH, kW * 2, 2}, 2, luma, chroma, pairCurve.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(AutoEnhanceFrame)->ArgName("avx2")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(MemcpyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenCvEqualise)->Unit(benchmark::kMicrosecond);
BENCHMARK(PartBgrxToYuyv)->Unit(benchmark::kMicrosecond);
BENCHMARK(PartYuyvToBgrx)->Unit(benchmark::kMicrosecond);
BENCHMARK(PartHistogram)->Unit(benchmark::kMicrosecond);
BENCHMARK(PartSearchGamma)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(PartCurves)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

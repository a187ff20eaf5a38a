// What the camera filter does to each frame it delivers: a camera frame (32-bit, bottom-up)
// written into a sample of the connected format, at the camera's size and scaled from a
// larger camera, against memcpy of the camera frame's bytes (what reading the frame from the
// camera costs already) in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "tools/pellucam-filter/SampleWriter.h"

namespace {

std::vector<uint8_t> CameraFrame(int w, int h) {
  std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + i / 4096);
  return frame;
}

void BM_MemcpyCameraFrame(benchmark::State& state) {
  const std::vector<uint8_t> from = CameraFrame(1280, 720);
  std::vector<uint8_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(from.size()));
}

// A camera of `cameraWidth` x `cameraHeight` into a 1280x720 sample of `format`.
void Write(benchmark::State& state, PixelFormat format, int cameraWidth, int cameraHeight) {
  const std::vector<uint8_t> frame = CameraFrame(cameraWidth, cameraHeight);
  const CameraPicture picture{frame.data(), cameraWidth, cameraHeight, cameraWidth * 4, true, 333333, 1};
  SampleWriter writer;
  writer.SetFormat({format, 1280, 720, true, 333333});
  std::vector<uint8_t> sample(writer.SampleBytes());
  for (auto _ : state) {
    benchmark::DoNotOptimize(writer.Write(picture, sample.data(), sample.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1280 * 720 * 4);
}

void BM_Rgb32(benchmark::State& s) { Write(s, PixelFormat::kRgb32, 1280, 720); }
void BM_Yuy2(benchmark::State& s) { Write(s, PixelFormat::kYuy2, 1280, 720); }
void BM_Nv12(benchmark::State& s) { Write(s, PixelFormat::kNv12, 1280, 720); }
void BM_I420(benchmark::State& s) { Write(s, PixelFormat::kI420, 1280, 720); }
void BM_Nv12From1080p(benchmark::State& s) { Write(s, PixelFormat::kNv12, 1920, 1080); }

}  // namespace

BENCHMARK(BM_MemcpyCameraFrame);
BENCHMARK(BM_Rgb32);
BENCHMARK(BM_Yuy2);
BENCHMARK(BM_Nv12);
BENCHMARK(BM_I420);
BENCHMARK(BM_Nv12From1080p);
BENCHMARK_MAIN();

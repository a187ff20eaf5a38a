// What kvxcam's live preview costs per frame, against baselines in the same run:
//  - the snapshot the pump takes (a copy of the camera's frame under the library's output
//    lock: the longest the library's worker can wait for the preview) against memcpy of the
//    same bytes;
//  - the pump's own work on its thread (shrinking to 640 wide when larger, JPEG with
//    TurboJPEG) against TurboJPEG encoding the full frame, the peer library doing the job alone.
// The engine runs the built-in test pattern; a camera client asks for each size.
#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "components/pellucam/PellucamClient.h"
#include "tools/kvxcam/HostImage.h"
#include "tools/kvxcam/ImageCodecs.h"
#include "tools/kvxcam/KvxHostApi.h"

namespace {

class Camera {
 public:
  Camera() {
    setenv("PELLUCAM_NAMESPACE", ("kvxcambench" + std::to_string(getpid())).c_str(), 1);
    setenv("NIMBREL_TEST_PATTERN", "1", 1);
    const uintptr_t window = 0;
    started_ = KVX_Initialize(&window) >= 0;
    uint8_t selector[8] = {};
    SourceDescriptor devices[4]{};
    int32_t count = 4;
    if (started_ && KVX_EnumDev(selector, &count, reinterpret_cast<uintptr_t>(devices)) >= 0 && count > 0) {
      const int32_t kind = kSourceCaptureDevice;
      KVX_SelectSource(&kind, &devices[count - 1]);  // the test pattern is listed last
      KVX_Run();
    }
    client_ = PellucamClient::Open();
  }
  ~Camera() {
    client_.reset();
    if (started_) KVX_Release();
  }
  // The camera's frames at this size from now on (the library follows within a poll).
  bool Ask(int width, int height) {
    if (!client_ || client_->RequestSize(width, height) < 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    return true;
  }

 private:
  bool started_ = false;
  std::unique_ptr<PellucamClient> client_;
};

Camera& TheCamera() {
  static Camera camera;
  return camera;
}

void BM_Memcpy(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1)) * 4;
  std::vector<uint8_t> src(bytes, 7);
  std::vector<uint8_t> dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_Snapshot(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  if (!TheCamera().Ask(w, h)) return state.SkipWithError("no camera");
  HostImage image;
  image.Resize(w, h);
  for (auto _ : state) {
    if (!image.TakeSnapshot()) return state.SkipWithError("the snapshot failed");
    benchmark::DoNotOptimize(image.pixels());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w * h * 4);
}

// A frame of the test pattern, as the pump would have it.
std::vector<uint8_t> PatternFrame(int w, int h) {
  TheCamera().Ask(w, h);
  HostImage image;
  image.Resize(w, h);
  image.TakeSnapshot();
  return std::vector<uint8_t>(image.pixels(), image.pixels() + static_cast<size_t>(w) * h * 4);
}

void BM_TurboJpegFullFrame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  const std::vector<uint8_t> frame = PatternFrame(w, h);
  JpegEncoder encoder;
  std::string jpeg;
  for (auto _ : state) {
    if (!encoder.Encode(frame.data(), w * 4, w, h, 80, &jpeg)) return state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(jpeg.data());
  }
}

void BM_PreviewEncode(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  const std::vector<uint8_t> frame = PatternFrame(w, h);
  const int pw = std::min(w, 640);
  const int ph = h * pw / w;
  std::vector<uint8_t> shrunk(static_cast<size_t>(pw) * ph * 4);
  JpegEncoder encoder;
  std::string jpeg;
  for (auto _ : state) {
    const uint8_t* picture = frame.data();
    if (pw != w) {
      libyuv::ARGBScale(frame.data(), w * 4, w, h, shrunk.data(), pw * 4, pw, ph, libyuv::kFilterBilinear);
      picture = shrunk.data();
    }
    if (!encoder.Encode(picture, pw * 4, pw, ph, 80, &jpeg)) return state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(jpeg.data());
  }
}

#define SIZES Args({640, 480})->Args({1280, 720})->Args({1920, 1080})
BENCHMARK(BM_Memcpy)->SIZES;
BENCHMARK(BM_Snapshot)->SIZES->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TurboJpegFullFrame)->SIZES->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewEncode)->SIZES->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

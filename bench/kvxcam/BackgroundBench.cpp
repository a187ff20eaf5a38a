// What the background effects cost, on a frame of a real clip scaled to 720p and 1080p, against
// baselines in the same run:
//  - the mask alone (the segmentation model through OpenCV's DNN module on its thread), for the
//    general and the landscape model, on one thread and on four, against the face detector's
//    cost (the library's face focus detection, the Haar cascade at the scale it runs at);
//  - what a frame costs the library's worker (blur, or replacement by a picture, with a mask
//    ready: shrinking the frame for the segmenter, composing it), against memcpy of the frame;
//  - the whole effect on one thread (shrinking, the mask, steadying it, composing), against the
//    frame interval of a 30 fps camera (bench/background.sh prints the ratios).
//   bench_background CLIP [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstring>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "components/ostrel/FaceDetector.h"
#include "tools/kvxcam/BackgroundCompositor.h"
#include "tools/kvxcam/EffectImage.h"
#include "tools/kvxcam/PersonSegmenter.h"
#include "tools/kvxcam/SegmentationModel.h"
#include "tools/kvxcam/TemporalMask.h"

namespace {

std::string gClip;
constexpr int kDetectWidth = 240;  // the face focus's detection scale

cv::Mat ClipFrame() {
  static cv::Mat frame = [] {
    cv::VideoCapture clip(gClip);
    cv::Mat f;
    for (int i = 0; i <= 60 && clip.read(f); ++i) {
    }
    cv::Mat bgra;
    if (!f.empty()) cv::cvtColor(f, bgra, cv::COLOR_BGR2BGRA);
    return bgra;
  }();
  return frame;
}

// The clip's frame at a size, as the library hands frames to effects (rows bottom-up).
struct Frame {
  Frame(int width, int height) : pixels(static_cast<size_t>(width) * height * 4), out(pixels.size()) {
    cv::Mat upright;
    cv::resize(ClipFrame(), upright, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    for (int y = 0; y < height; ++y)
      std::memcpy(&pixels[static_cast<size_t>(height - 1 - y) * width * 4], upright.ptr(y), width * 4);
    in = EffectImage{pixels.data(), width * 4, width, height, true};
    output = EffectImage{out.data(), width * 4, width, height, true};
  }
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> out;
  EffectImage in;
  EffectImage output;
};

std::shared_ptr<DnnPersonSegmenter> Segmenter() {
  static std::shared_ptr<DnnPersonSegmenter> segmenter = [] {
    std::string why;
    std::optional<SegmentationModelFiles> files = FindSegmentationModels(&why);
    std::shared_ptr<DnnPersonSegmenter> loaded;
    if (files) loaded = DnnPersonSegmenter::Load(*files, &why);
    if (!loaded) std::fprintf(stderr, "bench_background: %s\n", why.c_str());
    return loaded;
  }();
  return segmenter;
}

// The shrunk frame the segmenter takes, and its mask as the worker gets it.
struct MaskedFrame : Frame {
  MaskedFrame(int width, int height) : Frame(width, height) {
    const cv::Size size = Segmenter()->InputSize(static_cast<double>(width) / height);
    small.create(size, CV_8UC4);
    Shrink();
    cv::Mat probability;
    Segmenter()->Segment(small, probability);
    probability.convertTo(mask, CV_8U, 255.0);
  }
  void Shrink() {
    libyuv::ARGBScale(in.Row(0), in.RowStep(), in.width, in.height, small.data, static_cast<int>(small.step),
                      small.cols, small.rows, libyuv::kFilterBox);
  }
  cv::Mat small;
  cv::Mat mask;
};

void SizeArgs(benchmark::internal::Benchmark* b) {
  b->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
}

void BM_Memcpy(benchmark::State& state) {
  Frame frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    std::memcpy(frame.out.data(), frame.pixels.data(), frame.pixels.size());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Memcpy)->Apply(SizeArgs);

// The worker's share: the frame shrunk for the segmenter, then composed with the mask.
void BM_WorkerBlur(benchmark::State& state) {
  cv::setNumThreads(1);
  MaskedFrame frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  BackgroundCompositor compositor;
  uint64_t version = 0;
  for (auto _ : state) {
    frame.Shrink();
    compositor.Blur(frame.in, frame.output, frame.mask, ++version, 50);  // a new mask every frame
  }
}
BENCHMARK(BM_WorkerBlur)->Apply(SizeArgs);

void BM_WorkerPicture(benchmark::State& state) {
  cv::setNumThreads(1);
  MaskedFrame frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  cv::Mat picture(1080, 1920, CV_8UC4, cv::Scalar(200, 100, 50, 255));
  BackgroundCompositor compositor;
  uint64_t version = 0;
  for (auto _ : state) {
    frame.Shrink();
    compositor.Replace(frame.in, frame.output, frame.mask, ++version, picture);
  }
}
BENCHMARK(BM_WorkerPicture)->Apply(SizeArgs);

// The mask alone: {width, height} of the frame it is for (which picks the model), threads.
void BM_Mask(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(2)));
  MaskedFrame frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  cv::Mat probability;
  for (auto _ : state) {
    if (!Segmenter()->Segment(frame.small, probability)) state.SkipWithError("the segmenter failed");
  }
  state.SetLabel(frame.small.cols == 256 && frame.small.rows == 256 ? "general 256x256"
                                                                    : "landscape 256x144");
}
BENCHMARK(BM_Mask)
    ->Args({640, 480, 1})
    ->Args({640, 480, 4})
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The whole effect for one frame on one thread, or with four for OpenCV.
void BM_WholeBlur(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(2)));
  MaskedFrame frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  BackgroundCompositor compositor;
  cv::Mat probability;
  cv::Mat steady;
  uint64_t version = 0;
  for (auto _ : state) {
    frame.Shrink();
    Segmenter()->Segment(frame.small, probability);
    SmoothMaskInTime(probability, steady);
    steady.convertTo(frame.mask, CV_8U, 255.0);
    compositor.Blur(frame.in, frame.output, frame.mask, ++version, 50);
  }
}
BENCHMARK(BM_WholeBlur)
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 4})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The baseline: one detection of the face focus (the cascade on the grey frame at its scale).
void BM_FaceDetection(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(0)));
  cv::CascadeClassifier cascade("/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml");
  FaceDetector detector(std::move(cascade), false);
  cv::Mat small;
  cv::Mat grey;
  cv::resize(ClipFrame(), small, cv::Size(kDetectWidth, ClipFrame().rows * kDetectWidth / ClipFrame().cols),
             0, 0, cv::INTER_NEAREST);
  cv::cvtColor(small, grey, cv::COLOR_BGRA2GRAY);
  uint32_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(detector.Detect(grey, ++n));
}
BENCHMARK(BM_FaceDetection)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: bench_background CLIP [benchmark options] (bench/background.sh fetches the clip)\n");
    return 2;
  }
  gClip = argv[1];
  if (ClipFrame().empty() || !Segmenter()) {
    std::fprintf(stderr, "bench_background: no frame in %s, or no model\n", gClip.c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

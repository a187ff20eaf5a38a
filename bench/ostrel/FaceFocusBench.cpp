// The face focus on a real clip: how well the drawn box follows the face and what a frame costs
// the calling (worker) thread.
//   face_focus_bench CLIP [--size WxH] [--mode thread|inline] [--fast] [--lags]
// The clip's frames, scaled to --size when given, are handed to the renderer as the engine hands
// them (4 bytes a pixel, bottom-up), paced at the clip's rate unless --fast. The reference is a
// detection made on every frame at full resolution with the same cascade. Printed: the mean
// overlap (IoU) of the drawn box with the reference over the frames where the reference found a
// face, the lag in frames that gives the best overlap, the frames where only one of them has a
// box, and the renderer's cost on the calling thread per frame (its CPU time, and the wall time)
// against memcpy of the frame in the same run, beside the detector's CPU time per frame on its
// own thread.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <thread>
#include <vector>

#include "components/ostrel/FaceFocusRenderer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time of the whole process (the detector thread included).
double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6;
}

// CPU time of the calling thread: what the frame costs the worker, whoever else runs meanwhile.
double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6;
}

struct Box {
  bool found = false;
  cv::Rect2f rect;
};

double Iou(const cv::Rect2f& a, const cv::Rect2f& b) {
  const float inter = (a & b).area();
  const float uni = a.area() + b.area() - inter;
  return uni > 0 ? inter / uni : 0.0;
}

// The largest face a detection on the whole frame finds, in picture rows from the top.
Box Reference(cv::CascadeClassifier& cascade, const cv::Mat& bgr) {
  cv::Mat grey;
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  cv::equalizeHist(grey, grey);
  std::vector<cv::Rect> faces;
  cascade.detectMultiScale(grey, faces, 1.1, 4, 0, cv::Size(grey.cols / 12, grey.cols / 12));
  Box box;
  if (faces.empty()) return box;
  const cv::Rect largest = *std::max_element(
      faces.begin(), faces.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
  box.found = true;
  box.rect = cv::Rect2f(largest);
  return box;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

struct BenchArgs {
  std::string clip;
  int width = 0;  // 0: the clip's own size
  int height = 0;
  bool fast = false;
  bool printLags = false;
  FaceFocusRenderer::DetectionMode mode = FaceFocusRenderer::DetectionMode::kThread;
};

// False on a bad command line (the usage or the option said first, where there is one).
bool ParseArgs(int argc, char** argv, BenchArgs* args) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: face_focus_bench CLIP [--size WxH] [--mode thread|inline] [--fast] [--lags]\n");
    return false;
  }
  args->clip = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--size" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &args->width, &args->height) != 2) return false;
    } else if (a == "--mode" && i + 1 < argc) {
      const std::string m = argv[++i];
      args->mode = m == "inline" ? FaceFocusRenderer::DetectionMode::kInline
                                 : FaceFocusRenderer::DetectionMode::kThread;
    } else if (a == "--fast") {
      args->fast = true;
    } else if (a == "--lags") {
      args->printLags = true;
    } else {
      std::fprintf(stderr, "face_focus_bench: unknown option %s\n", a.c_str());
      return false;
    }
  }
  return true;
}

// Every frame of the clip, scaled to the size asked for, and the clip's rate; false when it
// cannot be opened (said) or holds no frame.
bool LoadFrames(const BenchArgs& args, std::vector<cv::Mat>* frames, double* fps) {
  cv::VideoCapture capture(args.clip);
  if (!capture.isOpened()) {
    std::fprintf(stderr, "face_focus_bench: cannot open %s\n", args.clip.c_str());
    return false;
  }
  *fps = capture.get(cv::CAP_PROP_FPS) > 0 ? capture.get(cv::CAP_PROP_FPS) : 25.0;
  for (cv::Mat frame; capture.read(frame);) {
    if (args.width > 0) cv::resize(frame, frame, cv::Size(args.width, args.height), 0, 0, cv::INTER_LINEAR);
    frames->push_back(frame.clone());
  }
  return !frames->empty();
}

// What the renderer drew on each frame and what each frame cost.
struct RenderRun {
  std::vector<Box> drawn;
  std::vector<double> costs, cpu, copies;  // ms: wall, calling thread's CPU, memcpy's CPU
  double processPerFrame = 0;              // CPU ms of the whole process, the loop's own work left out
  double detectorPerFrame = 0;             // CPU ms of the detections, on the detector's thread
  uint64_t detections = 0;
};

RenderRun RenderFrames(const BenchArgs& args, const std::vector<cv::Mat>& frames, int width, int height,
                       double fps) {
  RenderRun run;
  FaceFocusRenderer renderer(std::string(), args.mode);
  const int32_t stride = width * 4;
  std::vector<uint8_t> source(static_cast<size_t>(stride) * height), destination(source.size());
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
  auto next = Clock::now();
  const double processStart = ProcessCpuMs();
  double benchOwn = 0;  // the loop's own copies and conversions, not the renderer's
  for (const cv::Mat& f : frames) {
    const double ownStart = ThreadCpuMs();
    cv::Mat bgra(height, width, CV_8UC4, source.data(), stride);
    cv::cvtColor(f, bgra, cv::COLOR_BGR2BGRA);
    cv::flip(bgra, bgra, 0);  // the engine's frames are stored bottom-up
    benchOwn += ThreadCpuMs() - ownStart;
    const auto start = Clock::now();
    const double cpuStart = ThreadCpuMs();
    renderer.Render(source.data(), destination.data(), width, height, stride);
    run.cpu.push_back(ThreadCpuMs() - cpuStart);
    run.costs.push_back(Ms(Clock::now() - start));
    const double copyStart = ThreadCpuMs();
    std::memcpy(destination.data(), source.data(), source.size());
    run.copies.push_back(ThreadCpuMs() - copyStart);
    benchOwn += run.copies.back();
    Box box;
    if (renderer.Tracker().HasFace()) {
      const FaceBox& b = renderer.Tracker().Box();
      box.found = true;
      box.rect = cv::Rect2f(b.x, b.y, b.width, b.height);
    }
    run.drawn.push_back(box);
    if (!args.fast) {
      next += period;
      std::this_thread::sleep_until(next);
    }
  }
  run.processPerFrame = (ProcessCpuMs() - processStart - benchOwn) / frames.size();
  run.detections = renderer.Detections();
  run.detectorPerFrame = renderer.DetectionCpuMs() / frames.size();
  return run;
}

void PrintScore(const BenchArgs& args, size_t frameCount, int width, int height, double fps,
                const std::vector<Box>& reference, const RenderRun& run) {
  const std::vector<Box>& drawn = run.drawn;
  const std::vector<double>& costs = run.costs;
  const std::vector<double>& cpu = run.cpu;
  const std::vector<double>& copies = run.copies;
  // Overlap at lag k: the box drawn k frames after the reference's frame.
  auto meanIou = [&](int lag, int* counted) {
    double sum = 0;
    int n = 0;
    for (size_t t = 0; t + lag < frameCount; ++t) {
      if (!reference[t].found) continue;
      const Box& d = drawn[t + lag];
      sum += d.found ? Iou(d.rect, reference[t].rect) : 0.0;
      ++n;
    }
    if (counted != nullptr) *counted = n;
    return n > 0 ? sum / n : 0.0;
  };
  int withFace = 0;
  const double iou = meanIou(0, &withFace);
  int bestLag = 0;
  double bestIou = iou;
  for (int lag = 1; lag <= 15; ++lag) {
    const double v = meanIou(lag, nullptr);
    if (args.printLags) std::printf("  lag %d: %.3f\n", lag, v);
    if (v > bestIou) {
      bestIou = v;
      bestLag = lag;
    }
  }
  int missed = 0, extra = 0;
  for (size_t t = 0; t < frameCount; ++t) {
    if (reference[t].found && !drawn[t].found) ++missed;
    if (!reference[t].found && drawn[t].found) ++extra;
  }
  const double meanCost = std::accumulate(cpu.begin(), cpu.end(), 0.0) / cpu.size();
  const double meanCopy = std::accumulate(copies.begin(), copies.end(), 0.0) / copies.size();
  std::printf("face focus on %s, %dx%d, %zu frames at %.2f fps, detection %s%s\n", args.clip.c_str(), width,
              height, frameCount, fps,
              args.mode == FaceFocusRenderer::DetectionMode::kThread ? "on its own thread" : "inline",
              args.fast ? ", unpaced" : "");
  std::printf("  reference face in %d frames; box missing in %d of them, drawn in %d frames without one\n",
              withFace, missed, extra);
  std::printf("  mean IoU with the reference: %.3f at lag 0; best %.3f at a lag of %d frames\n", iou, bestIou,
              bestLag);
  std::printf(
      "  calling thread per frame, CPU: mean %.3f ms, p50 %.3f, p95 %.3f = %.1fx memcpy of the frame (%.3f "
      "ms)\n",
      meanCost, Percentile(cpu, 0.5), Percentile(cpu, 0.95), meanCopy > 0 ? meanCost / meanCopy : 0.0,
      meanCopy);
  std::printf("  detector per frame, CPU: %.3f ms (%llu detections in %zu frames, %.3f ms each)\n",
              run.detectorPerFrame, static_cast<unsigned long long>(run.detections), frameCount,
              run.detections > 0 ? run.detectorPerFrame * frameCount / run.detections : 0.0);
  std::printf("  process per frame, CPU (the detector thread included): %.3f ms\n", run.processPerFrame);
  std::printf("  calling thread per frame, wall: p50 %.3f ms, p95 %.3f\n", Percentile(costs, 0.5),
              Percentile(costs, 0.95));
}

}  // namespace

int main(int argc, char** argv) {
  BenchArgs args;
  if (!ParseArgs(argc, argv, &args)) return 2;
  std::vector<cv::Mat> frames;
  double fps = 0;
  if (!LoadFrames(args, &frames, &fps)) return 1;
  const int width = frames[0].cols;
  const int height = frames[0].rows;

  cv::CascadeClassifier cascade(FaceFocusRenderer::FindCascade());
  if (cascade.empty()) {
    std::fprintf(stderr, "face_focus_bench: no face cascade\n");
    return 1;
  }
  std::vector<Box> reference;
  for (const cv::Mat& f : frames) reference.push_back(Reference(cascade, f));

  const RenderRun run = RenderFrames(args, frames, width, height, fps);
  PrintScore(args, frames.size(), width, height, fps, reference, run);
  return 0;
}

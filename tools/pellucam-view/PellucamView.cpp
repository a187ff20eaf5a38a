// pellucam-view: a client of the virtual camera. It asks the camera for a size, reads the
// frames the library publishes and writes them as PNG files, a Y4M stream or into a
// v4l2loopback device. While it runs it also stands in for the camera's service process by
// creating the service event the library brackets its calls with.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "components/pellucam/PellucamClient.h"
#include "components/pellucam/PellucamLayout.h"
#include "libyuv/scale_argb.h"
#include "platform/Futex.h"
#include "platform/NamedEvent.h"
#include "platform/Pellucam.h"
#include "tools/pellucam-view/FrameSink.h"
#include "tools/pellucam-view/ViewOptions.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop.store(true); }

// `status` is what the last attempt answered.
std::unique_ptr<PellucamClient> OpenCamera(uint32_t timeoutMs, HRESULT* status) {
  const uint64_t deadline = MonotonicMs() + timeoutMs;
  for (;;) {
    std::unique_ptr<PellucamClient> client = PellucamClient::Open(status);
    if (client || MonotonicMs() >= deadline || g_stop.load()) return client;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Why no camera could be opened, from what the last attempt answered.
std::string OpenFailure(HRESULT status) {
  if (status == E_OUTOFMEMORY) {
    return "the camera turned this viewer away: all " + std::to_string(kPellucamClientSlots) +
           " of its client slots are taken";
  }
  if (status == E_INVALIDARG) {
    return "the camera's shared memory is not a camera this viewer can read (another version, or closed)";
  }
  return "no camera of this user to open (is the library running, with the same PELLUCAM_NAMESPACE?)";
}

// Shows a frame read from the camera as a top-down image of the output size: at that size, the
// camera's own rows read in picture order (no copy); at another size, scaled into an image of
// its own.
class FrameNormaliser {
 public:
  FrameNormaliser(int width, int height) : width_(width), height_(height) {}

  struct View {
    const uint8_t* rows;  // the picture's top row
    int stride;           // negative: each next row lies before the last
  };

  // Null rows when the frame cannot be scaled.
  View Normalise(const uint8_t* pixels, const PellucamFrameInfo& info) {
    const uint8_t* src = pixels;
    int srcStride = info.stride;
    if (info.bottomUp) {  // read the rows from the last stored one backwards
      src = pixels + static_cast<ptrdiff_t>(info.height - 1) * info.stride;
      srcStride = -info.stride;
    }
    if (info.width == width_ && info.height == height_) return View{src, srcStride};
    // Another client asked for a larger picture, so the camera carries that size.
    image_.resize(static_cast<size_t>(width_) * height_ * 4);
    const int r = libyuv::ARGBScale(src, srcStride, info.width, info.height, image_.data(), width_ * 4,
                                    width_, height_, libyuv::kFilterBilinear);
    return View{r == 0 ? image_.data() : nullptr, width_ * 4};
  }

 private:
  int width_;
  int height_;
  std::vector<uint8_t> image_;
};

// With --stats: a line on stderr every period with the rate the frames came at over it and the
// count since the first frame, so that the rate over any span is the difference of two lines.
class RateLines {
 public:
  explicit RateLines(int seconds) : periodMs_(static_cast<uint64_t>(seconds) * 1000) {}

  void Frame() {
    if (periodMs_ == 0) return;
    const uint64_t now = MonotonicMs();
    if (count_++ == 0) {
      startMs_ = now;
      lineMs_ = now;
      lineCount_ = 1;
      return;
    }
    if (now - lineMs_ < periodMs_) return;
    const double span = static_cast<double>(now - lineMs_) / 1000.0;
    const uint64_t frames = count_ - lineCount_;
    std::fprintf(stderr, "pellucam-view: %.1f frames a second (%llu in %.2f s); %llu frames in %.2f s\n",
                 static_cast<double>(frames) / span, static_cast<unsigned long long>(frames), span,
                 static_cast<unsigned long long>(count_), static_cast<double>(now - startMs_) / 1000.0);
    lineMs_ = now;
    lineCount_ = count_;
  }

 private:
  uint64_t periodMs_;
  uint64_t count_ = 0;
  uint64_t startMs_ = 0;
  uint64_t lineMs_ = 0;
  uint64_t lineCount_ = 0;
};

// The service side of the library's bracket: an auto-reset event, free to start with. A
// viewer that finds one (another viewer's, or the service's) uses it; two viewers starting
// together may both try to make it, and the one that loses opens the winner's once the winner
// has finished making it (or makes it anew when the winner has already gone).
std::unique_ptr<NamedEvent> ServiceEvent() {
  constexpr const char* kName = "QuorvanKvxSvrMutexEvent";
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (std::unique_ptr<NamedEvent> event = NamedEvent::Open(kName)) return event;
    if (std::unique_ptr<NamedEvent> event = NamedEvent::Create(kName, false, true)) return event;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

// The camera's nominal rate as frames a second, numerator / denominator (100 ns units in).
void RateOf(int64_t timePerFrame, uint32_t* numerator, uint32_t* denominator) {
  if (timePerFrame <= 0) timePerFrame = 333333;
  const int64_t g = std::gcd(int64_t{10000000}, timePerFrame);
  *numerator = static_cast<uint32_t>(10000000 / g);
  *denominator = static_cast<uint32_t>(timePerFrame / g);
}

using Sinks = std::vector<std::unique_ptr<FrameSink>>;

// The outputs the options name; false (with a message) when one cannot be made.
bool MakeSinks(const ViewOptions& o, Sinks* sinks) {
  std::string error;
  if (!o.pngDir.empty()) {
    std::unique_ptr<FrameSink> sink = MakePngSink(o.pngDir, &error);
    if (!sink) {
      std::fprintf(stderr, "pellucam-view: %s\n", error.c_str());
      return false;
    }
    sinks->push_back(std::move(sink));
  }
  if (o.y4m) sinks->push_back(MakeY4mSink(o.width, o.height, o.fps > 0 ? o.fps : 30));
  if (!o.v4l2Device.empty()) {
    std::unique_ptr<FrameSink> sink =
        MakeV4l2Sink(o.v4l2Device, o.v4l2Format, o.width, o.height, o.fps > 0 ? o.fps : 30, &error);
    if (!sink) {
      std::fprintf(stderr, "pellucam-view: %s\n", error.c_str());
      return false;
    }
    sinks->push_back(std::move(sink));
  }
  if (sinks->empty()) {
    std::fprintf(stderr,
                 "pellucam-view: no output given (--png DIR, --y4m - or --v4l2 /dev/videoN): "
                 "reading %dx%d frames only\n",
                 o.width, o.height);
  }
  return true;
}

// Without a sink, the end says what was read.
void ReportRead(const Sinks& sinks, int64_t written, uint32_t rateNum, uint32_t rateDen) {
  if (sinks.empty()) {
    std::fprintf(stderr, "pellucam-view: read %lld frames at %u/%u frames a second\n",
                 static_cast<long long>(written), rateNum, rateDen);
  }
}

// One frame taken by every sink straight from the camera's memory (ReadFrameWith's consumer).
struct Taking {
  const ViewOptions* options;
  FrameNormaliser* normaliser;
  Sinks* sinks;
  FrameSink* failed;  // the first sink that could not take the frame, or null
  bool shown;         // the frame could be shown at the output size

  static void Take(void* context, const uint8_t* pixels, const PellucamFrameInfo& info) {
    Taking& t = *static_cast<Taking*>(context);
    t.failed = nullptr;
    const FrameNormaliser::View view = t.normaliser->Normalise(pixels, info);
    t.shown = view.rows != nullptr;
    if (!t.shown) return;
    for (auto& sink : *t.sinks) {
      if (!sink->Take(view.rows, view.stride, t.options->width, t.options->height)) {
        t.failed = sink.get();
        return;
      }
    }
  }
};

// Opens the camera again after its producer made it anew in another segment; false when it
// does not come back within the timeout.
bool Reconnect(const ViewOptions& o, std::unique_ptr<PellucamClient>& camera) {
  std::fprintf(stderr, "pellucam-view: the camera was made anew; opening it again\n");
  HRESULT status = E_FAIL;
  camera = OpenCamera(o.timeoutMs, &status);
  if (camera == nullptr && !g_stop.load())
    std::fprintf(stderr, "pellucam-view: %s\n", OpenFailure(status).c_str());
  return camera != nullptr && camera->RequestSize(o.width, o.height) >= 0;
}

// Reads the camera's frames into the sinks until the count, a stop or an end; the exit status.
int ViewFrames(const ViewOptions& o, std::unique_ptr<PellucamClient>& camera, Sinks& sinks) {
  FrameNormaliser normaliser(o.width, o.height);
  Taking taking{&o, &normaliser, &sinks, nullptr, false};
  // 0: the first wait returns at once with the frame the camera shows now.
  uint64_t lastDelivery = 0;
  int64_t written = 0;
  uint32_t rateNum = 0;
  uint32_t rateDen = 1;
  RateLines rates(o.statsSeconds);
  while (!g_stop.load() && (o.frames < 0 || written < o.frames)) {
    const HRESULT waited = camera->WaitDelivery(lastDelivery, o.timeoutMs);
    if (waited == S_FALSE) {
      std::fprintf(stderr, "pellucam-view: no frame for %u ms\n", o.timeoutMs);
      return 1;
    }
    if (waited < 0 && camera->CameraMoved() && !g_stop.load()) {
      if (!Reconnect(o, camera)) return 1;
      lastDelivery = 0;
      continue;
    }
    if (waited < 0) {
      if (g_stop.load()) break;
      if (camera->ProducerGone()) {
        std::fprintf(stderr,
                     "pellucam-view: the camera's producer has gone (it ended without closing the camera)\n");
        return 1;
      }
      std::fprintf(stderr, "pellucam-view: the camera was closed\n");
      ReportRead(sinks, written, rateNum, rateDen);
      return written > 0 ? 0 : 1;
    }
    PellucamFrameInfo info{};
    // Each sink reads the frame once from the camera's memory into its own.
    const HRESULT read = camera->ReadFrameWith(&Taking::Take, &taking, &info);
    if (read == S_FALSE) continue;
    if (read != S_OK) {
      std::fprintf(stderr, "pellucam-view: the camera holds a frame that cannot be read\n");
      return 1;
    }
    lastDelivery = info.delivery;
    rates.Frame();
    if (written == 0) {
      RateOf(info.timePerFrame, &rateNum, &rateDen);
      if (o.fps == 0) {
        for (auto& sink : sinks) sink->SetRate(rateNum, rateDen);
      }
    }
    if (!taking.shown) continue;
    if (taking.failed != nullptr) {
      std::fprintf(stderr, "pellucam-view: %s\n", taking.failed->Error().c_str());
      return 1;
    }
    for (auto& sink : sinks) {
      if (!sink->Emit()) {
        if (sink->ReaderGone()) return 0;  // the reader has had enough: a normal end
        std::fprintf(stderr, "pellucam-view: %s\n", sink->Error().c_str());
        return 1;
      }
    }
    ++written;
  }
  ReportRead(sinks, written, rateNum, rateDen);
  return 0;
}

int Run(const ViewOptions& o) {
  Sinks sinks;
  if (!MakeSinks(o, &sinks)) return 1;

  // Held until the last frame is read.
  std::unique_ptr<NamedEvent> service = ServiceEvent();
  if (!service) std::fprintf(stderr, "pellucam-view: cannot create the service event; going on without it\n");

  HRESULT status = E_FAIL;
  std::unique_ptr<PellucamClient> camera = OpenCamera(o.timeoutMs, &status);
  if (!camera && g_stop.load()) return 0;  // stopped while waiting for a camera
  if (!camera) {
    std::fprintf(stderr, "pellucam-view: %s\n", OpenFailure(status).c_str());
    return 1;
  }
  if (camera->RequestSize(o.width, o.height) < 0) {
    std::fprintf(stderr, "pellucam-view: the camera cannot carry %dx%d\n", o.width, o.height);
    return 1;
  }
  return ViewFrames(o, camera, sinks);
}

}  // namespace

int main(int argc, char** argv) {
  ViewOptions options;
  std::string error;
  if (!ParseViewOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "pellucam-view: %s\n\n%s", error.c_str(), ViewUsage());
    return 2;
  }
  if (options.help) {
    std::fputs(ViewUsage(), stdout);
    return 0;
  }
#ifdef _WIN32
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
#else
  // A reader that goes away ends the stream with a write error, not a signal.
  signal(SIGPIPE, SIG_IGN);
  struct sigaction stop {};
  stop.sa_handler = OnSignal;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
#endif
  try {
    return Run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pellucam-view: %s\n", e.what());
    return 1;
  }
}

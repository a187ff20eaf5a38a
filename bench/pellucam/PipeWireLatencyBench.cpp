// The camera's PipeWire node: the time from PellucamSetImageData to a PipeWire consumer in
// another process holding the frame (median and 99th percentile over 300 frames, pushed one
// at a time), at 720p and 1080p, for a frame the caller holds and for one composed in the
// camera's lent memory; its baseline is BM_Memcpy of the same frame, in the same program
// (VcamBench.cpp). The bench starts a private PipeWire session of its own (bus,
// daemon, session manager) and stops it at the end.
#include <benchmark/benchmark.h>
#include <pipewire/pipewire.h>
#include <signal.h>
#include <spa/param/video/format-utils.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "components/pellucam/PipeWireCamera.h"
#include "platform/Pellucam.h"
#include "tests/pellucam/PipeWireSession.h"

namespace {

constexpr int kFrames = 300;

uint64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Shared with the consumer process: when each numbered frame arrived there.
struct Arrivals {
  std::atomic<int32_t> go;      // the node is there: connect
  std::atomic<int32_t> ready;   // the consumer streams
  std::atomic<int32_t> latest;  // the newest frame number seen
  uint64_t at[kFrames + 1];
};

struct Consumer {
  pw_main_loop* loop = nullptr;
  pw_stream* stream = nullptr;
  Arrivals* arrivals = nullptr;
  int width = 0;
  int height = 0;
};

// The frame number sits in the first 4 bytes of the top row (the producer writes it there).
void OnProcess(void* data) {
  auto* c = static_cast<Consumer*>(data);
  while (pw_buffer* b = pw_stream_dequeue_buffer(c->stream)) {
    const spa_data& d = b->buffer->datas[0];
    if (d.data != nullptr && d.chunk != nullptr && d.chunk->size >= 4) {
      int32_t n = 0;
      std::memcpy(&n, static_cast<const uint8_t*>(d.data) + d.chunk->offset, sizeof n);
      if (n > 0 && n <= kFrames && c->arrivals->at[n] == 0) {
        c->arrivals->at[n] = NowNs();
        c->arrivals->latest.store(n, std::memory_order_release);
      }
    }
    pw_stream_queue_buffer(c->stream, b);
  }
}

void OnState(void* data, pw_stream_state, pw_stream_state state, const char*) {
  auto* c = static_cast<Consumer*>(data);
  if (state == PW_STREAM_STATE_STREAMING) c->arrivals->ready.store(1, std::memory_order_release);
  if (state == PW_STREAM_STATE_ERROR) pw_main_loop_quit(c->loop);
}

// The consumer process: a PipeWire input stream on the node, BGRx at the size, until killed.
[[noreturn]] void RunConsumer(const std::string& node, int width, int height, Arrivals* arrivals) {
  while (arrivals->go.load(std::memory_order_acquire) == 0) usleep(1000);
  pw_init(nullptr, nullptr);
  Consumer c;
  c.arrivals = arrivals;
  c.width = width;
  c.height = height;
  c.loop = pw_main_loop_new(nullptr);
  pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                           PW_KEY_TARGET_OBJECT, node.c_str(), nullptr);
  static const pw_stream_events events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = OnState;
    e.process = OnProcess;
    return e;
  }();
  c.stream = pw_stream_new_simple(pw_main_loop_get_loop(c.loop), "latency-consumer", props, &events, &c);
  uint8_t storage[1024];
  spa_pod_builder b{};
  spa_pod_builder_init(&b, storage, sizeof storage);
  spa_rectangle size{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  const spa_pod* params[1];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
      SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
      SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size,
      SPA_POD_Rectangle(&size)));
  pw_stream_connect(c.stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                    static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                    params, 1);
  pw_main_loop_run(c.loop);
  _exit(0);
}

// Pushes frame `n` (in the first 4 bytes of the top row): from `frame` itself, or composed in
// the camera's lent memory (the copy there stands for the composition and is not timed).
// Returns the time the push started.
uint64_t PushNumbered(std::vector<uint8_t>& frame, const VideoFormatRecord& format, int32_t n, bool inPlace) {
  const size_t topRow = (static_cast<size_t>(format.bmiHeader.biHeight) - 1) * format.bmiHeader.biWidth * 4;
  uint8_t* pixels = frame.data();
  if (inPlace) {
    uint32_t capacity = 0;
    if (PellucamLendImageBuffer(&format, &pixels, &capacity) < 0 || capacity < frame.size()) return NowNs();
    std::memcpy(pixels, frame.data(), frame.size());
  }
  std::memcpy(pixels + topRow, &n, sizeof n);
  const uint64_t t0 = NowNs();
  // A frame the camera refuses never arrives: it is waited for up to 200 ms and left out.
  (void)PellucamSetImageData(&format, pixels, static_cast<uint32_t>(frame.size()));
  return t0;
}

// The benchmark's iterations with the camera open and the consumer told to go: the latency of
// each numbered frame that reached the consumer, in microseconds, from the last iteration.
void MeasureLatencies(benchmark::State& state, Arrivals* arrivals, int width, int height, bool inPlace,
                      std::vector<double>* latencies) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4, 0x40);
  VideoFormatRecord format{};
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = height;  // bottom-up: the last stored row is the top one
  format.bmiHeader.biBitCount = 32;
  format.AvgTimePerFrame = 333333;
  for (auto _ : state) {
    // Until the consumer streams, frames numbered 0 go out (its negotiation wants frames).
    const uint64_t start = NowNs();
    while (arrivals->ready.load(std::memory_order_acquire) == 0 && NowNs() - start < 10000000000u) {
      PushNumbered(frame, format, 0, inPlace);
      usleep(20000);
    }
    usleep(200000);
    latencies->clear();
    for (int32_t n = 1; n <= kFrames; ++n) {
      const uint64_t t0 = PushNumbered(frame, format, n, inPlace);
      while (arrivals->latest.load(std::memory_order_acquire) < n && NowNs() - t0 < 200000000u) {
      }
      if (arrivals->at[n] != 0) latencies->push_back(static_cast<double>(arrivals->at[n] - t0) / 1000.0);
    }
  }
}

void BM_PushToPipeWireConsumerLatency(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const bool inPlace = state.range(2) != 0;
  const std::string ns = "kvxbenchpw" + std::to_string(getpid()) + "x" + std::to_string(width) + "x" +
                         std::to_string(state.range(2));
  setenv("PELLUCAM_NAMESPACE", ns.c_str(), 1);
  unsetenv("PELLUCAM_PIPEWIRE");
  PipeWireSession session;
  if (!session.Start()) {
    state.SkipWithError(("no PipeWire session: " + session.error()).c_str());
    return;
  }
  auto* arrivals = static_cast<Arrivals*>(
      mmap(nullptr, sizeof(Arrivals), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  const std::string node = PipeWireNodeName();
  // The consumer is forked before this process starts any PipeWire thread of its own.
  const pid_t child = fork();
  if (child == 0) RunConsumer(node, width, height, arrivals);
  InstallRealPellucam();
  std::vector<double> latencies;
  if (PellucamOpen() < 0 || !session.WaitForNode(node, 5000)) {
    state.SkipWithError("the camera cannot be opened");
  } else {
    arrivals->go.store(1, std::memory_order_release);
    MeasureLatencies(state, arrivals, width, height, inPlace, &latencies);
    PellucamClose();
  }
  const bool consumerStarted = arrivals->ready.load() != 0;
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  munmap(arrivals, sizeof(Arrivals));
  session.Stop();
  if (latencies.empty()) {
    state.SkipWithError(!consumerStarted ? "the consumer did not start" : "no frame reached the consumer");
    return;
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["frames"] = static_cast<double>(latencies.size());
  state.counters["median_us"] = latencies[latencies.size() / 2];
  state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
}

}  // namespace

// Arguments: width, height, and 1 for frames composed in the camera's memory.
BENCHMARK(BM_PushToPipeWireConsumerLatency)
    ->ArgsProduct({{1280}, {720}, {0, 1}})
    ->ArgsProduct({{1920}, {1080}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

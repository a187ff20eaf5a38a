// The virtual camera's cost per frame: PushFrame of 32-bit frames into the shared-memory
// camera against memcpy of the same bytes (into as many rotating destinations as the camera
// has frame slots), and the time from PushFrame to a client in another process holding the
// frame (median and 99th percentile over 1000 frames). Each both ways: a frame the caller
// holds, which the camera copies in, and a frame composed in the camera's own memory (lent
// through LendFrame, as the engine composes it), which the push only publishes.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "components/pellucam/PellucamClient.h"
#include "compositing/FrameBuffer.h"
#include "output/VirtualCameraOutput.h"
#include "platform/NamedEvent.h"
#include "platform/Pellucam.h"

namespace {

uint64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void UseBenchNamespace() {
  const std::string prefix = "kvxbench_" + std::to_string(getpid()) + "_";
  setenv("PELLUCAM_NAMESPACE", prefix.c_str(), 1);
}

void FillFrame(FrameBuffer& frame) {
  for (uint32_t i = 0; i < frame.capacity; ++i) frame.pixelHeader.pixels[i] = static_cast<uint8_t>(i * 31u);
}

void BM_Memcpy(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1)) * 4;
  std::vector<uint8_t> src(bytes, 7);
  std::vector<std::vector<uint8_t>> dst(3, std::vector<uint8_t>(bytes));
  size_t k = 0;
  for (auto _ : state) {
    std::memcpy(dst[k].data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst[k].data());
    k = (k + 1) % dst.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Frames the caller holds (range 2 = 0) or frames composed in the camera's memory (1).
bool InPlace(const benchmark::State& state) { return state.range(2) != 0; }

// The frame of the next push: `held` itself, or the camera's memory for the next frame with
// `held`'s pixels written there (standing for the composition, which is not timed here).
FrameBuffer* NextFrame(VirtualCameraOutput& output, FrameBuffer& held, FrameBuffer& lent, bool inPlace) {
  if (!inPlace) return &held;
  bool unwritten = false;
  if (!output.LendFrame(&lent, held.pixelHeader.width, held.pixelHeader.height, &unwritten)) return nullptr;
  std::memcpy(lent.pixelHeader.pixels, held.pixelHeader.pixels, held.capacity);
  return &lent;
}

void BM_PushFrame(benchmark::State& state) {
  UseBenchNamespace();
  InstallRealPellucam();
  // With the service's event, so the bracket's wait, reset and set are in the figure.
  auto service = NamedEvent::Create(VirtualCameraOutput::kServiceEventName, false, true);
  VirtualCameraOutput output;
  if (output.Open() != 1) {
    state.SkipWithError("the camera cannot be opened");
    return;
  }
  FrameBuffer frame(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  FrameBuffer lent;
  FillFrame(frame);
  for (auto _ : state) {
    // In place, the push is the lend and the publication; nothing is written.
    FrameBuffer* pushed = &frame;
    bool unwritten = false;
    if (InPlace(state))
      pushed = output.LendFrame(&lent, frame.pixelHeader.width, frame.pixelHeader.height, &unwritten)
                   ? &lent
                   : nullptr;
    if (pushed == nullptr || output.PushFrame(pushed) != S_OK) {
      state.SkipWithError("PushFrame failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame.capacity);
}

// The client of BM_PushToClientLatency, in the forked process: `stamps` holds the frames it has
// read [0], its readiness [1], the times its copies were complete [2, 2 + frames) and the times it
// woke [2 + frames, 2 + 2 * frames). Exits 0 after the last frame, non-zero on a failure.
[[noreturn]] void RunStampingClient(uint64_t* stamps, int frames) {
  auto* done = reinterpret_cast<std::atomic<uint64_t>*>(stamps);
  auto client = PellucamClient::Open();
  if (!client) _exit(1);
  std::vector<uint8_t> copy(PellucamClient::MaxFrameBytes());
  done->store(0, std::memory_order_release);
  stamps[1] = 1;  // ready
  uint64_t last = 0;
  for (int i = 0; i < frames; ++i) {
    if (client->WaitFrame(last, 5000) != S_OK) _exit(2);
    stamps[2 + frames + i] = NowNs();
    PellucamFrameInfo info{};
    if (client->ReadFrame(copy.data(), copy.size(), &info) != S_OK) _exit(3);
    stamps[2 + i] = NowNs();
    last = info.frameNumber;
    done->store(static_cast<uint64_t>(i + 1), std::memory_order_release);
  }
  _exit(0);
}

// One run of 1000 frames: the producer stamps the time before PushFrame; the client, in a
// forked process, stamps it when it wakes for the frame and when its copy of the frame is
// complete, posts the stamps in a shared array, then waits for the next frame. Frames are
// pushed one at a time. wake_us is the median time to the wake-up; the rest is the client's
// own copy.
void BM_PushToClientLatency(benchmark::State& state) {
  constexpr int kFrames = 1000;
  UseBenchNamespace();
  InstallRealPellucam();
  VirtualCameraOutput output;
  if (output.Open() != 1) {
    state.SkipWithError("the camera cannot be opened");
    return;
  }
  FrameBuffer frame(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  FrameBuffer lent;
  FillFrame(frame);
  auto* stamps = static_cast<uint64_t*>(mmap(nullptr, (2 * kFrames + 2) * sizeof(uint64_t),
                                             PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  std::vector<double> latencies;
  std::vector<double> wakes;
  for (auto _ : state) {
    std::memset(stamps, 0, (2 * kFrames + 2) * sizeof(uint64_t));
    auto* done = reinterpret_cast<std::atomic<uint64_t>*>(stamps);  // frames the client holds
    const pid_t child = fork();
    if (child == 0) RunStampingClient(stamps, kFrames);
    while (__atomic_load_n(&stamps[1], __ATOMIC_ACQUIRE) == 0) usleep(100);
    latencies.clear();
    wakes.clear();
    for (int i = 0; i < kFrames; ++i) {
      FrameBuffer* pushed = NextFrame(output, frame, lent, InPlace(state));
      const uint64_t t0 = NowNs();
      if (pushed == nullptr || output.PushFrame(pushed) != S_OK) {
        kill(child, SIGKILL);
        break;
      }
      while (done->load(std::memory_order_acquire) < static_cast<uint64_t>(i + 1)) {
      }
      latencies.push_back(static_cast<double>(stamps[2 + i] - t0) / 1000.0);
      wakes.push_back(static_cast<double>(stamps[2 + kFrames + i] - t0) / 1000.0);
    }
    int status = 0;
    waitpid(child, &status, 0);
  }
  munmap(stamps, (2 * kFrames + 2) * sizeof(uint64_t));
  if (latencies.size() < kFrames) {
    state.SkipWithError("a push failed");
    return;
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["median_us"] = latencies[latencies.size() / 2];
  state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
  std::sort(wakes.begin(), wakes.end());
  state.counters["wake_us"] = wakes[wakes.size() / 2];
}

}  // namespace

// Arguments: width, height, and 1 for frames composed in the camera's memory.
BENCHMARK(BM_Memcpy)->Args({1280, 720})->Args({1920, 1080});
BENCHMARK(BM_PushFrame)->ArgsProduct({{1280}, {720}, {0, 1}})->ArgsProduct({{1920}, {1080}, {0, 1}});
BENCHMARK(BM_PushToClientLatency)
    ->ArgsProduct({{1280}, {720}, {0, 1}})
    ->ArgsProduct({{1920}, {1080}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// One frame through the compositor, 640x480 capture to a 1280x720 output, with the libyuv
// image transfer, against memcpy of the output's bytes in the same run: no stage (one scaled
// copy), the digital zoom (one crop), brightness and contrast with the automatic enhancement
// (a copy, a tone pass and an in-place enhancement; each also alone), and the face focus.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "compositing/EffectCompositor.h"
#include "platform/Ostrel.h"
#include "platform/uRovenna.h"

namespace {

constexpr int32_t kInW = 640, kInH = 480, kOutW = 1280, kOutH = 720;

void BM_MemcpyOutputBytes(benchmark::State& state) {
  std::vector<uint8_t> from(static_cast<size_t>(kOutW) * kOutH * 4, 1);
  std::vector<uint8_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(to.size()));
}

enum Stages { kNoStage, kZoom, kToneAndEnhance, kFaceFocus, kToneOnly, kEnhanceOnly };

void BM_ProcessFrame(benchmark::State& state) {
  InstallRealRovenna();
  InstallRealOstrel();
  EffectCompositor compositor;
  if (compositor.Init() != 1) state.SkipWithError("init");
  FrameBuffer input(kInW, kInH), output(kOutW, kOutH);
  for (uint32_t i = 0; i < input.capacity; ++i)
    input.pixelHeader.pixels[i] = static_cast<uint8_t>(i * 7 + i / 2560);
  switch (state.range(0)) {
    case kZoom: {
      const ZoomRect zoom{40, 30, 280, 210};
      if (Failed(compositor.SetZoom(&zoom))) state.SkipWithError("zoom");
      break;
    }
    case kToneAndEnhance: {
      const int32_t brightness = 60, contrast = 55;
      if (Failed(compositor.SetTone(&brightness, &contrast))) state.SkipWithError("tone");
      compositor.SetAutoEnhance(1);
      break;
    }
    case kToneOnly: {
      const int32_t brightness = 60, contrast = 55;
      if (Failed(compositor.SetTone(&brightness, &contrast))) state.SkipWithError("tone");
      break;
    }
    case kEnhanceOnly:
      compositor.SetAutoEnhance(1);
      break;
    case kFaceFocus:
      compositor.SetFaceTracking(1);
      break;
    default:
      break;
  }
  int32_t flags = 0;
  for (auto _ : state) {
    compositor.ProcessFrame(&input, &output, &flags);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kOutW * kOutH * 4);
}

}  // namespace

BENCHMARK(BM_MemcpyOutputBytes);
BENCHMARK(BM_ProcessFrame)
    ->Arg(kNoStage)
    ->Arg(kZoom)
    ->Arg(kToneAndEnhance)
    ->Arg(kFaceFocus)
    ->Arg(kToneOnly)
    ->Arg(kEnhanceOnly);
BENCHMARK_MAIN();

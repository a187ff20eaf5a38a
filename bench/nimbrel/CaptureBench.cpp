// What one captured frame costs: conversion to bottom-up BGR from every capture format, the
// test pattern, and a whole read through the proxy on the scripted device, each beside a
// memcpy of the same output bytes and, for YUYV and MJPEG, the peer library's own call. The
// conversion figures order the formats' costs in FrameConverter.
#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <cstring>
#include <string>
#include <vector>

#include "components/nimbrel/DeviceArea.h"
#include "components/nimbrel/FrameConverter.h"
#include "components/nimbrel/TestPatternDevice.h"
#include "platform/Nimbrel.h"
#include "tests/fakes/FakeV4l2.h"

namespace {

constexpr int kW = 640;
constexpr int kH = 480;
constexpr size_t kBgrBytes = static_cast<size_t>(kW) * kH * 3;

std::vector<uint8_t> Yuyv() {
  std::vector<uint8_t> f(static_cast<size_t>(kW) * kH * 2);
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i * 7);
  return f;
}

std::vector<uint8_t> Jpeg() {
  std::vector<uint8_t> bgr(kBgrBytes);
  RenderTestPattern(3, kW, kH, bgr.data());
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, bgr.data(), kW, kW * 3, kH, TJPF_BGR, &out, &size, TJSAMP_422, 85, TJFLAG_BOTTOMUP);
  std::vector<uint8_t> jpeg(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

void BM_MemcpyBgrFrame(benchmark::State& state) {
  std::vector<uint8_t> src(kBgrBytes, 1), dst(kBgrBytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kBgrBytes);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBgrBytes);
}
BENCHMARK(BM_MemcpyBgrFrame);

// One captured frame of `fourcc` converted per iteration, its size read first as the proxy does.
void ConvertFrames(benchmark::State& state, uint32_t fourcc, const std::vector<uint8_t>& src,
                   int32_t stride) {
  std::vector<uint8_t> dst(kBgrBytes);
  FrameConverter converter;
  converter.Configure(fourcc, kW, kH, stride);
  int32_t w, h;
  for (auto _ : state) {
    converter.FrameSize(src.data(), src.size(), &w, &h);
    converter.Convert(src.data(), src.size(), dst.data());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBgrBytes);
}

// A 640 x 480 frame of every raw capture format (patterned bytes: the conversions do not
// depend on the values), rows without padding.
void RegisterRawConversions() {
  struct Raw {
    const char* name;
    uint32_t fourcc;
    int32_t stride;
    size_t bytes;
  };
  constexpr size_t kPixels = static_cast<size_t>(kW) * kH;
  const Raw raws[] = {
      {"BGR24", V4L2_PIX_FMT_BGR24, kW * 3, kPixels * 3},
      {"RGB24", V4L2_PIX_FMT_RGB24, kW * 3, kPixels * 3},
      {"XBGR32", V4L2_PIX_FMT_XBGR32, kW * 4, kPixels * 4},
      {"XRGB32", V4L2_PIX_FMT_XRGB32, kW * 4, kPixels * 4},
      {"YUYV", V4L2_PIX_FMT_YUYV, kW * 2, kPixels * 2},
      {"UYVY", V4L2_PIX_FMT_UYVY, kW * 2, kPixels * 2},
      {"NV12", V4L2_PIX_FMT_NV12, kW, kPixels * 3 / 2},
      {"NV21", V4L2_PIX_FMT_NV21, kW, kPixels * 3 / 2},
      {"YU12", V4L2_PIX_FMT_YUV420, kW, kPixels * 3 / 2},
      {"YV12", V4L2_PIX_FMT_YVU420, kW, kPixels * 3 / 2},
      {"RGB565", V4L2_PIX_FMT_RGB565, kW * 2, kPixels * 2},
      {"GREY", V4L2_PIX_FMT_GREY, kW, kPixels},
  };
  for (const Raw& raw : raws) {
    std::vector<uint8_t> frame(raw.bytes);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
    benchmark::RegisterBenchmark(
        (std::string("BM_Convert/") + raw.name).c_str(),
        [raw, frame](benchmark::State& state) { ConvertFrames(state, raw.fourcc, frame, raw.stride); });
  }
}

// The peer: libyuv's YUYV to ARGB of the whole frame, the larger half of the job.
void BM_LibyuvYuy2ToArgb(benchmark::State& state) {
  const std::vector<uint8_t> src = Yuyv();
  std::vector<uint8_t> dst(static_cast<size_t>(kW) * kH * 4);
  for (auto _ : state) {
    libyuv::YUY2ToARGB(src.data(), kW * 2, dst.data(), kW * 4, kW, -kH);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBgrBytes);
}
BENCHMARK(BM_LibyuvYuy2ToArgb);

void BM_ConvertMjpeg(benchmark::State& state) { ConvertFrames(state, V4L2_PIX_FMT_MJPEG, Jpeg(), 0); }
BENCHMARK(BM_ConvertMjpeg);

// The peer: libjpeg-turbo's own header read and decode of the same frame.
void BM_TurbojpegDecode(benchmark::State& state) {
  const std::vector<uint8_t> src = Jpeg();
  std::vector<uint8_t> dst(kBgrBytes);
  tjhandle tj = tjInitDecompress();
  for (auto _ : state) {
    int w, h, s, c;
    tjDecompressHeader3(tj, src.data(), src.size(), &w, &h, &s, &c);
    tjDecompress2(tj, src.data(), src.size(), dst.data(), kW, kW * 3, kH, TJPF_BGR, TJFLAG_BOTTOMUP);
    benchmark::DoNotOptimize(dst.data());
  }
  tjDestroy(tj);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBgrBytes);
}
BENCHMARK(BM_TurbojpegDecode);

void BM_RenderTestPattern(benchmark::State& state) {
  std::vector<uint8_t> dst(kBgrBytes);
  uint32_t n = 0;
  for (auto _ : state) {
    RenderTestPattern(n++, kW, kH, dst.data());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBgrBytes);
}
BENCHMARK(BM_RenderTestPattern);

// A steady-state read through the proxy: poll, dequeue, convert, requeue (the scripted
// device copies its payload into the buffer on each dequeue, as a driver's DMA would).
void BM_ProxyReadYuyv(benchmark::State& state) {
  FakeV4l2 kernel;
  FakeV4l2Node node;
  node.path = "/dev/video0";
  node.modes = {{V4L2_PIX_FMT_YUYV, kW, kH, {{1, 30}}}};
  node.frames = {Yuyv()};
  kernel.Add(node);
  InstallRealNimbrel();
  SourceDescriptor dev;
  WriteDeviceArea(&dev, "/dev/video0", "bench");
  for (uint64_t s : {kProxyStateOpened, kProxyStateConfigured, kProxyStateConfigured | kProxyFlagRunning}) {
    if (Failed(NimbrelSetState(&dev, &s))) state.SkipWithError("set state");
  }
  std::vector<uint8_t> dst(kBgrBytes);
  VideoFormatRecord record{};
  for (auto _ : state) {
    uint32_t bytes = static_cast<uint32_t>(dst.size());
    if (Failed(NimbrelReadData(&dev, kDataCurrentFrame, &record, dst.data(), &bytes))) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(dst.data());
  }
  const uint64_t released = kProxyStateReleased;
  (void)NimbrelSetState(&dev, &released);  // the figures are taken; letting go has nothing to report
  Component<NimbrelApi>::Install(nullptr);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBgrBytes);
}
BENCHMARK(BM_ProxyReadYuyv);

}  // namespace

int main(int argc, char** argv) {
  RegisterRawConversions();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Decoding a 1280x720 clip through the media library against FFmpeg decoding the same clip
// to nothing, in the same run. Process CPU time counts every thread (the decoder's frame
// threads and the library's decode-ahead thread). Also the time of one frame read while the
// library plays with decode-ahead, paced like the engine's worker; a 1920x1080 60 fps clip
// decoded on one, two and four threads (CPU a frame, and the wall time a frame against the
// 16.7 ms the rate allows); and a 1080p frame converted to BGRX by libswscale and by libyuv,
// against memcpy of the BGRX frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "components/utessary/FfmpegHandles.h"
#include "components/utessary/YuvToBgrx.h"
#include "platform/Utf16.h"
#include "platform/uQb.h"
#include "platform/uTessary.h"
#include "tests/support/ClipWriter.h"

namespace {

constexpr int kFrames = 100;  // four seconds at 25 fps
std::string g_clip;
const char* g_codec = "mpeg4";

// A clip opened to decode its best video stream, on `threads` threads (0: FFmpeg's default).
struct DecodableClip {
  AvFormatContextPtr format;
  AvCodecContextPtr decoder;
  int stream = -1;
  bool Open(const std::string& path, int threads) {
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return false;
    format.reset(opened);
    avformat_find_stream_info(format.get(), nullptr);
    const AVCodec* codec = nullptr;
    stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0) return false;
    decoder.reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar);
    if (threads > 0) {
      decoder->thread_count = threads;
      decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    return avcodec_open2(decoder.get(), codec, nullptr) == 0;
  }
  // Decodes every frame, `onFrame` seeing each.
  template <typename OnFrame>
  void DecodeAll(OnFrame onFrame) {
    const AvPacketPtr packet(av_packet_alloc());
    const AvFramePtr frame(av_frame_alloc());
    while (av_read_frame(format.get(), packet.get()) >= 0) {
      if (packet->stream_index == stream) avcodec_send_packet(decoder.get(), packet.get());
      av_packet_unref(packet.get());
      while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) onFrame(*frame);
    }
    avcodec_send_packet(decoder.get(), nullptr);
    while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) onFrame(*frame);
  }
};

// The baseline: demux and decode every frame, converting nothing.
void BM_FfmpegDecodeToNothing(benchmark::State& state) {
  for (auto _ : state) {
    DecodableClip clip;
    if (!clip.Open(g_clip, 4)) {
      state.SkipWithError("open");
      return;
    }
    int frames = 0;
    clip.DecodeAll([&](const AVFrame&) { ++frames; });
    benchmark::DoNotOptimize(frames);
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

// Every frame through MIGetVideoFrameData at its position, converted at `width` x `height`.
void BM_LibraryFramesAtPositions(benchmark::State& state) {
  const auto width = static_cast<int32_t>(state.range(0));
  const auto height = static_cast<int32_t>(state.range(1));
  const bool ahead = state.range(2) != 0;
  std::u16string path;
  Utf8ToUtf16(g_clip, path);
  for (auto _ : state) {
    HRESULT r = 0;
    const MediaObject object =
        MINewCreateMediaObject(path.c_str(), (static_cast<uint32_t>(height) << 16) | width, 8, &r);
    if (object == 0) {
      state.SkipWithError("create");
      return;
    }
    if (Failed(MIInitializeVideoStream(object, width, height, 8)) ||
        (ahead && Failed(MISetVideoState(object, 2, 0)))) {
      state.SkipWithError("stream");
    }
    ImageDescriptor d{};
    for (int k = 0; k < kFrames; ++k) {
      if (MIGetVideoFrameData(object, &d, static_cast<uint32_t>(k * 40 + 20)) < 0)
        state.SkipWithError("frame");
    }
    benchmark::DoNotOptimize(d.pixelHeader);
    (void)MIReleaseMediaObject(object);  // let go of either way
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

// One read at a time, paced: the decode-ahead thread has the frame ready between reads.
void BM_FrameReadWhileRunning(benchmark::State& state) {
  std::u16string path;
  Utf8ToUtf16(g_clip, path);
  std::vector<double> micros;
  for (auto _ : state) {
    HRESULT r = 0;
    const MediaObject object = MINewCreateMediaObject(path.c_str(), (240u << 16) | 320u, 8, &r);
    if (Failed(MIInitializeVideoStream(object, 320, 240, 8)) || Failed(MISetVideoState(object, 2, 0))) {
      state.SkipWithError("stream");
    }
    ImageDescriptor d{};
    for (int k = 0; k < kFrames; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const auto start = std::chrono::steady_clock::now();
      const HRESULT read = MIGetVideoFrameData(object, &d, static_cast<uint32_t>(k * 40 + 20));
      const auto end = std::chrono::steady_clock::now();
      if (Failed(read)) state.SkipWithError("frame");
      micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    (void)MIReleaseMediaObject(object);  // let go of either way
  }
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p90_us"] = micros[micros.size() * 9 / 10];
}

std::string g_clip1080p60;
constexpr int kFrames1080p60 = 120;

// Every frame of the 1080p60 clip decoded on `threads` threads (frame and slice threading).
void BM_Decode1080p60Threads(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    DecodableClip clip;
    if (!clip.Open(g_clip1080p60, threads)) {
      state.SkipWithError("open");
      return;
    }
    clip.DecodeAll([](const AVFrame& frame) { benchmark::DoNotOptimize(frame.data[0]); });
  }
  state.SetItemsProcessed(state.iterations() * kFrames1080p60);
}

// One decoded 1080p frame of the clip and a BGRX frame to convert it into, rows bottom-up.
struct ConversionFixture {
  AvFramePtr frame{av_frame_alloc()};
  std::vector<uint8_t> bgrx;
  int stride = 0;
  bool Load() {
    DecodableClip clip;
    if (!clip.Open(g_clip1080p60, 0)) return false;
    const AvPacketPtr packet(av_packet_alloc());
    while (av_read_frame(clip.format.get(), packet.get()) >= 0) {
      if (packet->stream_index == clip.stream) avcodec_send_packet(clip.decoder.get(), packet.get());
      av_packet_unref(packet.get());
      if (avcodec_receive_frame(clip.decoder.get(), frame.get()) == 0) break;
    }
    stride = frame->width * 4;
    bgrx.assign(static_cast<size_t>(stride) * frame->height, 0);
    return frame->width > 0;
  }
  uint8_t* LastRow() { return bgrx.data() + static_cast<ptrdiff_t>(frame->height - 1) * stride; }
};

void BM_Convert1080pMemcpyBaseline(benchmark::State& state) {
  ConversionFixture f;
  if (!f.Load()) return state.SkipWithError("clip");
  std::vector<uint8_t> from(f.bgrx.size(), 0x55);
  for (auto _ : state) {
    std::memcpy(f.bgrx.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.bgrx.size()));
}

void BM_Convert1080pSwscale(benchmark::State& state) {
  ConversionFixture f;
  if (!f.Load()) return state.SkipWithError("clip");
  const SwsContextPtr sws(sws_getContext(
      f.frame->width, f.frame->height, static_cast<AVPixelFormat>(f.frame->format), f.frame->width,
      f.frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
  uint8_t* rows[4] = {f.LastRow(), nullptr, nullptr, nullptr};
  int strides[4] = {-f.stride, 0, 0, 0};
  for (auto _ : state) {
    sws_scale(sws.get(), f.frame->data, f.frame->linesize, 0, f.frame->height, rows, strides);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.bgrx.size()));
}

void BM_Convert1080pLibyuv(benchmark::State& state) {
  ConversionFixture f;
  if (!f.Load()) return state.SkipWithError("clip");
  for (auto _ : state) {
    if (!ConvertYuvToBgrx(f.frame.get(), f.bgrx.data(), f.stride, true)) return state.SkipWithError("format");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.bgrx.size()));
}

}  // namespace

BENCHMARK(BM_Decode1080p60Threads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Convert1080pMemcpyBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Convert1080pSwscale)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Convert1080pLibyuv)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FfmpegDecodeToNothing)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_LibraryFramesAtPositions)
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Args({320, 240, 0})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_FrameReadWhileRunning)->Iterations(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  InstallRealTessary();
  InstallRealQb();
  char dir[] = "/tmp/kvx-media-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  if (HasEncoder("libx264")) g_codec = "libx264";
  g_clip = std::string(dir) + "/clip720.mp4";
  ClipSpec spec{g_codec, "mp4", 1280, 720, 25, 1, kFrames, 1, 1, 50, 2};
  spec.texture = true;
  if (!WriteClip(g_clip, spec)) return 1;
  g_clip1080p60 = std::string(dir) + "/clip1080p60.mp4";
  ClipSpec hd{g_codec, "mp4", 1920, 1080, 60, 1, kFrames1080p60, 1, 1, 60, 2};
  hd.texture = true;
  if (!WriteClip(g_clip1080p60, hd)) return 1;
  benchmark::AddCustomContext("clip", std::string(g_codec) + " 1280x720, 100 frames at 25 fps");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (std::system(("rm -rf '" + std::string(dir) + "'").c_str()) != 0) std::perror(dir);
  return 0;
}

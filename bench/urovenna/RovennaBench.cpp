// The image transfer component against memcpy of the destination's bytes, in one run:
//   a same-size 32-bit copy (the floor is one memcpy), a 24-bit 640x480 picture enlarged to
//   1280x720, and a quarter of a 1280x720 frame enlarged to the whole frame (a digital zoom);
//   and its scaling against libyuv's own 32-bit scaler on the same pixels (which darkens a
//   flat colour by up to two levels), enlarging the quarter and shrinking a 1920x1080 frame.
#include <benchmark/benchmark.h>
#include <libyuv/scale_argb.h>

#include <cstring>
#include <vector>

#include "platform/uRovenna.h"
#include "tests/urovenna/RovennaTestImage.h"

namespace {

constexpr int32_t kOutW = 1280;
constexpr int32_t kOutH = 720;

void Fill(TestImage& image) {
  for (int32_t row = 0; row < image.height(); ++row) {
    uint8_t* p = image.StoredRow(row);
    for (int32_t i = 0; i < image.header.stride; ++i) p[i] = static_cast<uint8_t>(row * 7 + i * 13);
  }
}

void BM_MemcpyDestinationBytes(benchmark::State& state) {
  std::vector<uint8_t> from(static_cast<size_t>(kOutW) * kOutH * 4, 1);
  std::vector<uint8_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(to.size()));
}

// RovennaCopyImage of a filled source of `layout` into a 1280x720 BGRX destination per
// iteration; a display aspect, when given, replaces the source's own.
void CopyImages(benchmark::State& state, TestLayout layout, int32_t width, int32_t height,
                int32_t displayWidth = 0, int32_t displayHeight = 0) {
  InstallRealRovenna();
  TestImage src(layout, width, height, true);
  Fill(src);
  if (displayWidth > 0 && displayHeight > 0) {
    src.descriptor.displayWidth = displayWidth;
    src.descriptor.displayHeight = displayHeight;
  }
  TestImage dst(TestLayout::kBgrx, kOutW, kOutH, true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(RovennaCopyImage(dst.descriptor, src.descriptor, 1));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kOutW * kOutH * 4);
}

void BM_CopyImageBgrxSameSize(benchmark::State& state) { CopyImages(state, TestLayout::kBgrx, kOutW, kOutH); }

// 4:3 into 16:9: the picture is pillarboxed to 960x720, the bands stay unwritten.
void BM_CopyImageBgr24Enlarged(benchmark::State& state) {
  CopyImages(state, TestLayout::kBgr24Padded, 640, 480);
}

// The source's display aspect set to the destination's: the whole 1280x720 is written.
void BM_CopyImageBgr24EnlargedFill(benchmark::State& state) {
  CopyImages(state, TestLayout::kBgr24Padded, 640, 480, 16, 9);
}

void BM_MapRectQuarterCrop(benchmark::State& state) {
  InstallRealRovenna();
  TestImage src(TestLayout::kBgrx, kOutW, kOutH, true);
  Fill(src);
  TestImage dst(TestLayout::kBgrx, kOutW, kOutH, true);
  const PixelRect from{kOutW / 4, kOutH / 4, kOutW * 3 / 4, kOutH * 3 / 4};
  const PixelRect to{0, 0, kOutW, kOutH};
  for (auto _ : state) {
    benchmark::DoNotOptimize(ResizeMapDibWithRect(dst.descriptor, &to, src.descriptor, &from));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kOutW * kOutH * 4);
}

// The same crop scaled by libyuv's 32-bit scaler straight onto the destination.
void BM_LibyuvArgbScaleQuarterCrop(benchmark::State& state) {
  TestImage src(TestLayout::kBgrx, kOutW, kOutH, true);
  Fill(src);
  TestImage dst(TestLayout::kBgrx, kOutW, kOutH, true);
  const uint8_t* from =
      src.header.pixels + static_cast<size_t>(kOutH / 4) * src.header.stride + kOutW / 4 * 4;
  for (auto _ : state) {
    benchmark::DoNotOptimize(libyuv::ARGBScale(from, src.header.stride, kOutW / 2, kOutH / 2,
                                               dst.header.pixels, dst.header.stride, kOutW, kOutH,
                                               libyuv::kFilterBilinear));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kOutW * kOutH * 4);
}

// A 1920x1080 frame shrunk onto 1280x720 (a camera's frame larger than the output).
void BM_MapRectShrink(benchmark::State& state) {
  InstallRealRovenna();
  TestImage src(TestLayout::kBgrx, 1920, 1080, true);
  Fill(src);
  TestImage dst(TestLayout::kBgrx, kOutW, kOutH, true);
  const PixelRect from{0, 0, 1920, 1080};
  const PixelRect to{0, 0, kOutW, kOutH};
  for (auto _ : state) {
    benchmark::DoNotOptimize(ResizeMapDibWithRect(dst.descriptor, &to, src.descriptor, &from));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kOutW * kOutH * 4);
}

void BM_LibyuvArgbScaleShrink(benchmark::State& state) {
  TestImage src(TestLayout::kBgrx, 1920, 1080, true);
  Fill(src);
  TestImage dst(TestLayout::kBgrx, kOutW, kOutH, true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(libyuv::ARGBScale(src.header.pixels, src.header.stride, 1920, 1080,
                                               dst.header.pixels, dst.header.stride, kOutW, kOutH,
                                               libyuv::kFilterBilinear));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kOutW * kOutH * 4);
}

}  // namespace

BENCHMARK(BM_MemcpyDestinationBytes);
BENCHMARK(BM_CopyImageBgrxSameSize);
BENCHMARK(BM_CopyImageBgr24Enlarged);
BENCHMARK(BM_CopyImageBgr24EnlargedFill);
BENCHMARK(BM_MapRectQuarterCrop);
BENCHMARK(BM_LibyuvArgbScaleQuarterCrop);
BENCHMARK(BM_MapRectShrink);
BENCHMARK(BM_LibyuvArgbScaleShrink);
BENCHMARK_MAIN();

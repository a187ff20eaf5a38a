// ToneEngineApply against a plain model of every format, sample by sample, at every level:
// settings to gain and offset, the pivot of each code, the channel tables of 5-6-5 and 5-5-5,
// the copied bytes, the planar chroma and the strides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "imaging/ToneEngine.h"

namespace {

// Recomputes each output sample with plain arithmetic, without tables or SIMD, and requires
// ToneEngineApply to match it byte for byte. ToSettings turns brightness and contrast into gain
// and offset, Out maps one sample, and Model walks the image as each format lays it out. This
// division rounds down, where C++ rounds toward zero: -1 gives -1, not 0, and -65 gives -2. The
// two would differ for samples below the pivot.
int32_t FloorDiv64(int32_t x) { return x >= 0 ? x / 64 : -((-x + 63) / 64); }

// The gain counts in 64ths, so 64 leaves the contrast alone; the offset counts in sample steps.
struct Settings {
  int32_t gain, offset;
};

Settings ToSettings(double brightness, double contrast) {
  const int32_t gain = static_cast<int32_t>(std::pow(2.0, contrast) * 64 + 0.5);
  // Clamping happens while the value is still a double, so the cast sees only -128..127;
  // brightness 1.0 gives 128 and becomes 127. NaN and huge contrasts are not handled here, so the
  // settings tested with this model must stay moderate.
  const double scaled = std::trunc(brightness * 128);
  const int32_t offset = scaled > 127 ? 127 : (scaled < -128 ? -128 : static_cast<int32_t>(scaled));
  return {gain, offset};
}

int32_t Out(int32_t x, int32_t pivot, Settings s) {
  // The division is floored before offset and pivot are added. With gain 90, offset 0 and pivot
  // 16, sample 10 gives 90 * -6 = -540, floored to -9, so 7; rounding toward zero would give 8.
  const int32_t v = FloorDiv64(s.gain * (x - pivot)) + s.offset + pivot;
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Only the smaller stride is copied, so a longer destination row keeps its last bytes.
void CopyRows(const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t rows) {
  const int32_t n = std::min(srcStride, dstStride);
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t i = 0; i < n; ++i) dst[y * dstStride + i] = src[y * srcStride + i];
}

void Model(Settings s, uint32_t format, const uint8_t* src, int32_t srcStride, uint8_t* dst,
           int32_t dstStride, int32_t width, int32_t rows) {
  // The strides are parameters because the contiguous planar formats pass the width in their
  // place.
  auto bytes = [&](int32_t count, int32_t pivot, int32_t ss, int32_t ds) {
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t i = 0; i < count; ++i) dst[y * ds + i] = uint8_t(Out(src[y * ss + i], pivot, s));
  };
  // lumaByte is the place of luma in each two-byte pixel, 0 or 1; the other byte is copied.
  auto pairs = [&](int32_t lumaByte) {
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t p = 0; p < width; ++p)
        for (int32_t k = 0; k < 2; ++k) {
          const uint8_t v = src[y * srcStride + 2 * p + k];
          dst[y * dstStride + 2 * p + k] = k == lumaByte ? uint8_t(Out(v, 16, s)) : v;
        }
  };
  auto words = [&](bool is565) {
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t p = 0; p < width; ++p) {
        const uint8_t* in = src + y * srcStride + 2 * p;
        // Pixels are put together low byte first, whatever the byte order of the machine.
        const uint32_t c = in[0] | (in[1] << 8);
        uint32_t out;
        if (is565) {
          // Channels are widened by shifting in zeros, so a full 5-bit channel is 31 * 8 = 248 and
          // not 255, and a full 6-bit one is 63 * 4 = 252. After mapping, the low bits are dropped
          // and the rest moved back: red 248 becomes 0xF800.
          out = ((Out(8 * (c >> 11), 128, s) & 0xF8) << 8) |
                ((Out(4 * ((c >> 5) & 63), 128, s) & 0xFC) << 3) | (Out(8 * (c & 31), 128, s) >> 3);
        } else {
          // Bit 15 is neither read nor written, so it is clear in the output: red 248 shifted by 7
          // gives 0x7C00.
          out = ((Out(8 * ((c >> 10) & 31), 128, s) & 0xF8) << 7) |
                ((Out(8 * ((c >> 5) & 31), 128, s) & 0xF8) << 2) | (Out(8 * (c & 31), 128, s) >> 3);
        }
        dst[y * dstStride + 2 * p] = uint8_t(out);
        dst[y * dstStride + 2 * p + 1] = uint8_t(out >> 8);
      }
  };
  switch (format) {
    case 1:
      bytes(width, 16, srcStride, dstStride);
      // Chroma starts after all the luma rows and has as many rows at half the stride; an odd
      // stride is rounded down, 7 to 3.
      CopyRows(src + srcStride * rows, srcStride / 2, dst + dstStride * rows, dstStride / 2, rows);
      break;
    case 2:
    case 3:
    case 4:
    case 6:
      pairs(0);
      break;
    case 5:
      pairs(1);
      break;
    case 7:
    case 8:
      bytes(width, 16, width, width);
      // The half plane is rounded down for an odd size: 37 * 5 / 2 = 92 bytes.
      for (int32_t i = 0; i < width * rows / 2; ++i) dst[width * rows + i] = src[width * rows + i];
      break;
    case 9:
    case 10:
      bytes(4 * width, 128, srcStride, dstStride);
      break;
    case 11:
      bytes(3 * width, 128, srcStride, dstStride);
      break;
    case 12:
      words(true);
      break;
    case 13:
      words(false);
      break;
    case 14:
      bytes(width, 128, srcStride, dstStride);
      break;
    default:
      CopyRows(src, srcStride, dst, dstStride, rows);
      break;
  }
}

TEST(ToneEngineModel, EveryFormatAndLevelMatchesTheSampleBySampleModel) {
  // Contrast 2.0 gives gain 256 and 2.5 gives 362, so both sides of the end of the kernel sweeps
  // are tested; -3 gives 8.
  const double settings[][2] = {{0, 0},     {0.98, 0.98}, {-0.98, -0.98}, {0.3, -0.5}, {-0.6, 0.7},
                                {1.0, 1.0}, {-1.0, 2.0},  {0.2, 2.5},     {0.51, -3},  {-0.2, 0.02}};
  for (int32_t width : {1, 2, 37}) {
    // Both strides leave padding even at four bytes a pixel, and the odd destination stride puts
    // rows at unaligned addresses.
    const int32_t rows = 5, srcStride = 4 * width + 6, dstStride = 4 * width + 3;
    std::vector<uint8_t> src(size_t(srcStride) * rows * 2 + 64);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 113 + (i >> 7) * 29);
    for (int l = 0; l <= ProbeSimdLevel(); ++l) {
      std::unique_ptr<ToneEngine> engine(ToneEngineCreateAtLevel(static_cast<SimdLevel>(l)));
      ASSERT_NE(engine, nullptr);
      for (uint32_t format = 0; format <= 15; ++format) {
        for (const auto& bc : settings) {
          // Both buffers start with the same fill and are compared whole, so a write into padding
          // or past the image fails too.
          std::vector<uint8_t> want(size_t(dstStride) * rows * 2 + 64, 0xEE), got = want;
          Model(ToSettings(bc[0], bc[1]), format, src.data(), srcStride, want.data(), dstStride, width, rows);
          ASSERT_EQ(1, ToneEngineApply(bc[0], bc[1], format, src.data(), srcStride, got.data(), dstStride,
                                       width, rows, engine.get()));
          ASSERT_TRUE(got == want) << "format " << format << " level " << l << " width " << width
                                   << " brightness " << bc[0] << " contrast " << bc[1];
        }
      }
    }
  }
}

}  // namespace

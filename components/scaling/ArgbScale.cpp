#include "components/scaling/ArgbScale.h"

#include <libyuv/rotate_argb.h>
#include <libyuv/scale_argb.h>

#include <cstddef>
#include <cstdint>

#include "components/scaling/ScratchMemory.h"

namespace {

thread_local ScratchMemory tMemory;

// Rows only: the filter the 32-bit scaler rounds exactly.
bool ScaleRows(const uint8_t* src, int32_t srcStride, int32_t width, int32_t height, uint8_t* dst,
               int32_t dstStride, int32_t dstHeight) {
  return libyuv::ARGBScale(src, srcStride, width, height, dst, dstStride, width, dstHeight,
                           libyuv::kFilterBilinear) == 0;
}

// The rows turned and scaled at a time: a band this high stays in the processor's caches
// while it is turned, which a whole picture does not.
constexpr int32_t kBandRows = 32;

// The width of `height` rows scaled as rows are: a band of rows at a time is turned a quarter
// clockwise (its columns become rows, in order), those rows scaled, and turned back. `work`
// holds kBandRows x (width + dstWidth) pixels.
bool ScaleColumns(const uint8_t* src, int32_t srcStride, int32_t width, int32_t height, uint8_t* dst,
                  int32_t dstStride, int32_t dstWidth, uint8_t* work) {
  uint8_t* turned = work;
  uint8_t* scaled = work + static_cast<size_t>(kBandRows) * static_cast<size_t>(width) * 4;
  for (int32_t top = 0; top < height; top += kBandRows) {
    const int32_t rows = height - top < kBandRows ? height - top : kBandRows;
    const int32_t turnedStride = rows * 4;
    const uint8_t* from = src + static_cast<ptrdiff_t>(top) * srcStride;
    uint8_t* to = dst + static_cast<ptrdiff_t>(top) * dstStride;
    if (libyuv::ARGBRotate(from, srcStride, turned, turnedStride, width, rows, libyuv::kRotate90) != 0 ||
        !ScaleRows(turned, turnedStride, rows, width, scaled, turnedStride, dstWidth) ||
        libyuv::ARGBRotate(scaled, turnedStride, to, dstStride, rows, dstWidth, libyuv::kRotate270) != 0) {
      return false;
    }
  }
  return true;
}

// An even whole ratio on both axes: libyuv averages or picks whole pixels, exactly.
bool EvenShrink(int32_t from, int32_t to) { return from % to == 0 && (from / to) % 2 == 0; }

}  // namespace

HRESULT ScaleArgbBilinear(const uint8_t* src, int32_t srcStride, int32_t width, int32_t signedHeight,
                          uint8_t* dst, int32_t dstStride, int32_t dstWidth, int32_t dstHeight) {
  const int32_t height = signedHeight < 0 ? -signedHeight : signedHeight;
  if (src == nullptr || dst == nullptr || width <= 0 || height <= 0 || dstWidth <= 0 || dstHeight <= 0)
    return E_INVALIDARG;
  if (width == dstWidth || (EvenShrink(width, dstWidth) && EvenShrink(height, dstHeight))) {
    return libyuv::ARGBScale(src, srcStride, width, signedHeight, dst, dstStride, dstWidth, dstHeight,
                             libyuv::kFilterBilinear) == 0
               ? S_OK
               : E_FAIL;
  }
  // A source read from its last row up is read from there with a negative stride.
  const uint8_t* first = signedHeight < 0 ? src + static_cast<ptrdiff_t>(height - 1) * srcStride : src;
  const int32_t step = signedHeight < 0 ? -srcStride : srcStride;
  // The width is scaled on the fewer rows: after a shrinking height, before a growing one.
  const bool rowsFirst = dstHeight < height;
  const int64_t rows = rowsFirst ? dstHeight : height;
  const int64_t between = rowsFirst ? width : dstWidth;  // the width of the picture in between
  const uint64_t bandPixels = static_cast<uint64_t>(kBandRows) * static_cast<uint64_t>(width + dstWidth);
  const uint64_t pixels = bandPixels + static_cast<uint64_t>(rows) * static_cast<uint64_t>(between);
  // libyuv addresses an image with int arithmetic; all of it must fit this address space.
  if (rows * between * 4 > INT32_MAX || pixels * 4 > SIZE_MAX) return E_OUTOFMEMORY;
  uint8_t* work = tMemory.Get(static_cast<size_t>(pixels * 4));
  if (work == nullptr) return E_OUTOFMEMORY;
  uint8_t* middle = work + static_cast<size_t>(bandPixels) * 4;
  const auto middleStride = static_cast<int32_t>(between * 4);
  const bool done =
      rowsFirst ? ScaleRows(first, step, width, height, middle, middleStride, dstHeight) &&
                      ScaleColumns(middle, middleStride, width, dstHeight, dst, dstStride, dstWidth, work)
                : ScaleColumns(first, step, width, height, middle, middleStride, dstWidth, work) &&
                      ScaleRows(middle, middleStride, dstWidth, height, dst, dstStride, dstHeight);
  return done ? S_OK : E_FAIL;
}

// Chooses the row driver for a pixel format code and runs the planar and copy members.
#include <climits>
#include <cstddef>
#include <cstring>

#include "imaging/ToneKernels.h"

namespace {

// Units per row that fit a 32-bit count; 0 (nothing to map) when they do not.
int32_t RowCount(int32_t width, int32_t unitsPerPixel) {
  const int64_t count = static_cast<int64_t>(width) * unitsPerPixel;
  return count > 0 && count <= INT32_MAX ? static_cast<int32_t>(count) : 0;
}

// Luma plane at the given strides, then rows rows of half-stride chroma data copied: the two
// chroma planes, rows / 2 rows each.
void ConvertPlanarStrided(const void* parameters, const uint8_t* src, int32_t srcStride,
                          uint8_t* dst, int32_t dstStride, int32_t width, int32_t rows,
                          SimdLevel level) {
  ToneRowsByte(parameters, src, srcStride, dst, dstStride, width, rows, level);
  const uint8_t* chromaSrc = src + static_cast<ptrdiff_t>(srcStride) * rows;
  uint8_t* chromaDst = dst + static_cast<ptrdiff_t>(dstStride) * rows;
  ToneCopyRows(chromaSrc, srcStride / 2, chromaDst, dstStride / 2, rows);
}

// Contiguous planes: the given strides are not used.
void ConvertPlanarContiguous(const void* parameters, const uint8_t* src, uint8_t* dst,
                             int32_t width, int32_t rows, SimdLevel level) {
  if (width <= 0 || rows <= 0) return;
  ToneRowsByte(parameters, src, width, dst, width, width, rows, level);
  const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(rows);
  std::memmove(dst + plane, src + plane, plane / 2);
}

}  // namespace

void ToneConvert(const void* parameters, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                 int32_t dstStride, int32_t width, int32_t rows, uint32_t format,
                 SimdLevel level) {
  if (rows > 0) {
    switch (format) {
      case 1:
        ConvertPlanarStrided(parameters, src, srcStride, dst, dstStride, width, rows, level);
        break;
      case 2:
      case 3:
      case 4:
      case 6:
        ToneRowsLumaEven(parameters, src, srcStride, dst, dstStride, width, rows, level);
        break;
      case 5:
        ToneRowsLumaOdd(parameters, src, srcStride, dst, dstStride, width, rows, level);
        break;
      case 7:
      case 8:
        ConvertPlanarContiguous(parameters, src, dst, width, rows, level);
        break;
      case 9:
      case 10:
        ToneRowsByte(parameters, src, srcStride, dst, dstStride, RowCount(width, 4), rows,
                     level);
        break;
      case 11:
        ToneRowsByte(parameters, src, srcStride, dst, dstStride, RowCount(width, 3), rows,
                     level);
        break;
      case 12:
        ToneRows565(parameters, src, srcStride, dst, dstStride, width, rows, level);
        break;
      case 13:
        ToneRows555(parameters, src, srcStride, dst, dstStride, width, rows, level);
        break;
      case 14:
        ToneRowsByte(parameters, src, srcStride, dst, dstStride, width, rows, level);
        break;
      default:
        ToneCopyRows(src, srcStride, dst, dstStride, rows);
        break;
    }
  }
#if KVX_TONE_X86
  if (level == kSimdMmx) ToneMmxEmpty();
#endif
}

// Chooses the row kernel for a pixel format code and runs the planar and copy members.
#include <climits>
#include <cstddef>
#include <cstring>

#include "imaging/ToneKernels.h"

namespace {

// Units per row that fit a 32-bit count; 0 (nothing to map) when they do not.
int32_t RowCount(int32_t width, int32_t unitsPerPixel) {
  // The product is formed in 64 bits so that it can be range-checked: width 600000000 at 4 units
  // gives 2400000000, above INT32_MAX, so the result is 0 and DriveRows returns without touching a
  // row. A zero or negative width ends the same way.
  const int64_t count = static_cast<int64_t>(width) * unitsPerPixel;
  return count > 0 && count <= INT32_MAX ? static_cast<int32_t>(count) : 0;
}

void Drive(const ToneKernelSet* kernels, ToneRow ToneKernelSet::*family, const void* parameters,
           const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t count,
           int32_t rows) {
  if (kernels != nullptr)
    ToneDriveRows(kernels->*family, parameters, src, srcStride, dst, dstStride, count, rows);
}

// Luma plane at the given strides, then rows rows of half-stride chroma data copied: the two
// chroma planes, rows / 2 rows each.
void ConvertPlanarStrided(const ToneKernelSet* kernels, const void* parameters, const uint8_t* src,
                          int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t width, int32_t rows) {
  Drive(kernels, &ToneKernelSet::byteRow, parameters, src, srcStride, dst, dstStride, width, rows);
  // The chroma follows rows full strides of luma. With stride 640 and 480 rows it starts at byte
  // 307200, and 480 copies of 320 bytes cover both 320 by 240 planes. The offset is widened before
  // the multiplication so that it does not wrap at 32 bits.
  const uint8_t* chromaSrc = src + static_cast<ptrdiff_t>(srcStride) * rows;
  uint8_t* chromaDst = dst + static_cast<ptrdiff_t>(dstStride) * rows;
  ToneCopyRows(chromaSrc, srcStride / 2, chromaDst, dstStride / 2, rows);
}

// Contiguous planes: the given strides are not used.
void ConvertPlanarContiguous(const ToneKernelSet* kernels, const void* parameters, const uint8_t* src,
                             uint8_t* dst, int32_t width, int32_t rows) {
  // Both values are cast to size_t below, where a negative width would become an enormous copy
  // length.
  if (width <= 0 || rows <= 0) return;
  Drive(kernels, &ToneKernelSet::byteRow, parameters, src, width, dst, width, width, rows);
  const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(rows);
  // Half the luma size covers both chroma planes; an odd size rounds down, so 5 by 3 pixels copy 7
  // bytes. memmove also allows source and destination to overlap.
  std::memmove(dst + plane, src + plane, plane / 2);
}

}  // namespace

void ToneConvert(const ToneKernelSet* kernels, const void* parameters, const uint8_t* src, int32_t srcStride,
                 uint8_t* dst, int32_t dstStride, int32_t width, int32_t rows, uint32_t format) {
  if (rows > 0) {
    switch (format) {
      case 1:
        ConvertPlanarStrided(kernels, parameters, src, srcStride, dst, dstStride, width, rows);
        break;
      case 2:
      case 3:
      case 4:
      case 6:
        Drive(kernels, &ToneKernelSet::lumaEvenRow, parameters, src, srcStride, dst, dstStride, width, rows);
        break;
      case 5:
        Drive(kernels, &ToneKernelSet::lumaOddRow, parameters, src, srcStride, dst, dstStride, width, rows);
        break;
      case 7:
      case 8:
        ConvertPlanarContiguous(kernels, parameters, src, dst, width, rows);
        break;
      case 9:
      case 10:
        // The row kernel sees plain bytes, so the fourth byte of a pixel is a unit like the other
        // three.
        Drive(kernels, &ToneKernelSet::byteRow, parameters, src, srcStride, dst, dstStride,
              RowCount(width, 4), rows);
        break;
      case 11:
        Drive(kernels, &ToneKernelSet::byteRow, parameters, src, srcStride, dst, dstStride,
              RowCount(width, 3), rows);
        break;
      case 12:
        Drive(kernels, &ToneKernelSet::row565, parameters, src, srcStride, dst, dstStride, width, rows);
        break;
      case 13:
        Drive(kernels, &ToneKernelSet::row555, parameters, src, srcStride, dst, dstStride, width, rows);
        break;
      case 14:
        Drive(kernels, &ToneKernelSet::byteRow, parameters, src, srcStride, dst, dstStride, width, rows);
        break;
      default:
        ToneCopyRows(src, srcStride, dst, dstStride, rows);
        break;
    }
  }
#if KVX_TONE_X86
  // MMX and x87 share registers, so one clear after the last row is enough, and floating-point
  // code in the caller can then run. It sits outside the row check and also runs when there were
  // no rows.
  if (kernels != nullptr && kernels->level == kSimdMmx) ToneMmxEmpty();
#endif
}

void ToneConvert(const void* parameters, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                 int32_t dstStride, int32_t width, int32_t rows, uint32_t format, SimdLevel level) {
  ToneConvert(ToneKernelsFor(level, CurrentCpuFeatures()), parameters, src, srcStride, dst, dstStride, width,
              rows, format);
}

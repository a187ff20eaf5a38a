// Rows at each level and the row drivers of every family.
#include <cstring>

#include "imaging/ToneKernels.h"

void ToneRowByteSimd(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst,
                     int32_t count, SimdLevel level) {
#if KVX_TONE_X86
  if (level == kSimdSse2)
    return ToneRowWithTail(ToneBlocksByteSse2, ToneRowByteLanes, kSse2ByteBlock, 1, params, src,
                           dst, count);
  if (level == kSimdMmx)
    return ToneRowWithTail(ToneBlocksByteMmx, ToneRowByteLanes, kMmxByteBlock, 1, params, src,
                           dst, count);
#endif
  (void)level;
  ToneRowByteLanes(params, src, dst, count);
}

void ToneRowLumaEvenSimd(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst,
                         int32_t count, SimdLevel level) {
#if KVX_TONE_X86
  if (level == kSimdSse2)
    return ToneRowWithTail(ToneBlocksLumaEvenSse2, ToneRowLumaEvenLanes, kSse2PixelBlock, 2,
                           params, src, dst, count);
  if (level == kSimdMmx)
    return ToneRowWithTail(ToneBlocksLumaEvenMmx, ToneRowLumaEvenLanes, kMmxPixelBlock, 2,
                           params, src, dst, count);
#endif
  (void)level;
  ToneRowLumaEvenLanes(params, src, dst, count);
}

void ToneRowLumaOddSimd(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst,
                        int32_t count, SimdLevel level) {
  if (count <= 0) return;
  // Shifted by one byte, each 16-bit lane holds a luma byte and the next pixel's chroma byte.
  dst[0] = src[0];
  ToneRowLumaEvenSimd(params, src + 1, dst + 1, count - 1, level);
  const int64_t last = 2 * static_cast<int64_t>(count) - 1;
  dst[last] = ToneMapLane(params, src[last]);
}

void ToneRow565Simd(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst,
                    int32_t count, SimdLevel level) {
#if KVX_TONE_X86
  if (level == kSimdSse2)
    return ToneRowWithTail(ToneBlocks565Sse2, ToneRow565Lanes, kSse2PixelBlock, 2, params, src,
                           dst, count);
  if (level == kSimdMmx)
    return ToneRowWithTail(ToneBlocks565Mmx, ToneRow565Lanes, kMmxPixelBlock, 2, params, src,
                           dst, count);
#endif
  (void)level;
  ToneRow565Lanes(params, src, dst, count);
}

void ToneRow555Simd(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst,
                    int32_t count, SimdLevel level) {
#if KVX_TONE_X86
  if (level == kSimdSse2)
    return ToneRowWithTail(ToneBlocks555Sse2, ToneRow555Lanes, kSse2PixelBlock, 2, params, src,
                           dst, count);
  if (level == kSimdMmx)
    return ToneRowWithTail(ToneBlocks555Mmx, ToneRow555Lanes, kMmxPixelBlock, 2, params, src,
                           dst, count);
#endif
  (void)level;
  ToneRow555Lanes(params, src, dst, count);
}

namespace {

using SimdLevelRow = void (*)(const ToneSimdParams&, const uint8_t*, uint8_t*, int32_t,
                              SimdLevel);

// One driver for every family: the table row at level 0, the arithmetic row at 1 and 2.
void DriveRows(ToneTableRow tableRow, SimdLevelRow simdRow, const void* parameters,
               const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride,
               int32_t count, int32_t rows, SimdLevel level) {
  if (level < kSimdNone || level > kSimdSse2 || parameters == nullptr || count <= 0) return;
  for (int32_t y = 0; y < rows; ++y) {
    if (level == kSimdNone)
      tableRow(*static_cast<const ToneTable*>(parameters), src, dst, count);
    else
      simdRow(*static_cast<const ToneSimdParams*>(parameters), src, dst, count, level);
    src += srcStride;
    dst += dstStride;
  }
}

}  // namespace

void ToneRowsByte(const void* parameters, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                  int32_t dstStride, int32_t count, int32_t rows, SimdLevel level) {
  DriveRows(ToneRowByteTable, ToneRowByteSimd, parameters, src, srcStride, dst, dstStride,
            count, rows, level);
}

void ToneRowsLumaEven(const void* parameters, const uint8_t* src, int32_t srcStride,
                      uint8_t* dst, int32_t dstStride, int32_t count, int32_t rows,
                      SimdLevel level) {
  DriveRows(ToneRowLumaEvenTable, ToneRowLumaEvenSimd, parameters, src, srcStride, dst,
            dstStride, count, rows, level);
}

void ToneRowsLumaOdd(const void* parameters, const uint8_t* src, int32_t srcStride,
                     uint8_t* dst, int32_t dstStride, int32_t count, int32_t rows,
                     SimdLevel level) {
  DriveRows(ToneRowLumaOddTable, ToneRowLumaOddSimd, parameters, src, srcStride, dst,
            dstStride, count, rows, level);
}

void ToneRows565(const void* parameters, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                 int32_t dstStride, int32_t count, int32_t rows, SimdLevel level) {
  DriveRows(ToneRow565Table, ToneRow565Simd, parameters, src, srcStride, dst, dstStride, count,
            rows, level);
}

void ToneRows555(const void* parameters, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                 int32_t dstStride, int32_t count, int32_t rows, SimdLevel level) {
  DriveRows(ToneRow555Table, ToneRow555Simd, parameters, src, srcStride, dst, dstStride, count,
            rows, level);
}

void ToneCopyRows(const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride,
                  int32_t rows) {
  const int32_t bytes = srcStride < dstStride ? srcStride : dstStride;
  if (bytes <= 0) return;
  for (int32_t y = 0; y < rows; ++y) {
    std::memmove(dst, src, static_cast<size_t>(bytes));
    src += srcStride;
    dst += dstStride;
  }
}

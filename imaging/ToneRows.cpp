// Rows at each level and the row drivers of every family.
#include <cstring>

#include "imaging/ToneKernels.h"

namespace {

// One family's kernels: whole blocks at each level, the arithmetic one unit at a time for the
// tail (and for every unit where no SIMD level is built), and the size of a unit in bytes.
struct ToneSimdFamily {
  ToneSimdRow sse2Blocks;
  int32_t sse2Block;
  ToneSimdRow mmxBlocks;
  int32_t mmxBlock;
  ToneSimdRow lanes;
  int32_t unitBytes;
};

#if KVX_TONE_X86
constexpr ToneSimdFamily kByteFamily = {ToneBlocksByteSse2, kSse2ByteBlock, ToneBlocksByteMmx, kMmxByteBlock,
                                        ToneRowByteLanes, 1};
constexpr ToneSimdFamily kLumaEvenFamily = {ToneBlocksLumaEvenSse2, kSse2PixelBlock, ToneBlocksLumaEvenMmx,
                                            kMmxPixelBlock, ToneRowLumaEvenLanes, 2};
constexpr ToneSimdFamily k565Family = {ToneBlocks565Sse2, kSse2PixelBlock, ToneBlocks565Mmx, kMmxPixelBlock,
                                       ToneRow565Lanes, 2};
constexpr ToneSimdFamily k555Family = {ToneBlocks555Sse2, kSse2PixelBlock, ToneBlocks555Mmx, kMmxPixelBlock,
                                       ToneRow555Lanes, 2};
#else
constexpr ToneSimdFamily kByteFamily = {nullptr, 0, nullptr, 0, ToneRowByteLanes, 1};
constexpr ToneSimdFamily kLumaEvenFamily = {nullptr, 0, nullptr, 0, ToneRowLumaEvenLanes, 2};
constexpr ToneSimdFamily k565Family = {nullptr, 0, nullptr, 0, ToneRow565Lanes, 2};
constexpr ToneSimdFamily k555Family = {nullptr, 0, nullptr, 0, ToneRow555Lanes, 2};
#endif

void ToneRowOfFamily(const ToneSimdFamily& family, const ToneSimdParams& params, const uint8_t* src,
                     uint8_t* dst, int32_t count, SimdLevel level) {
  if (level == kSimdSse2 && family.sse2Blocks != nullptr)
    return ToneRowWithTail(family.sse2Blocks, family.lanes, family.sse2Block, family.unitBytes, params, src,
                           dst, count);
  if (level == kSimdMmx && family.mmxBlocks != nullptr)
    return ToneRowWithTail(family.mmxBlocks, family.lanes, family.mmxBlock, family.unitBytes, params, src,
                           dst, count);
  family.lanes(params, src, dst, count);
}

}  // namespace

void ToneRowByteSimd(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst,
                     int32_t count, SimdLevel level) {
  ToneRowOfFamily(kByteFamily, params, src, dst, count, level);
}

void ToneRowLumaEvenSimd(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst,
                         int32_t count, SimdLevel level) {
  ToneRowOfFamily(kLumaEvenFamily, params, src, dst, count, level);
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
  ToneRowOfFamily(k565Family, params, src, dst, count, level);
}

void ToneRow555Simd(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst,
                    int32_t count, SimdLevel level) {
  ToneRowOfFamily(k555Family, params, src, dst, count, level);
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

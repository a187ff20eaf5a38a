// The pixel loops of the tone engine. Stateless: they touch only the buffers and parameters
// they are given, from whichever thread calls them.
//
// Each row family has a scalar table kernel (the reference, level 0), a scalar one-unit
// arithmetic kernel (the tails of levels 1 and 2), and whole-block MMX, SSE2 and AVX2 kernels
// in their own files. ToneRowWithTail joins a block kernel and the unit kernel into a row; a
// ToneKernelSet holds one instruction set's rows of every family, and an engine picks its set
// once, when it is built.
#pragma once

#include <cstdint>

#include "imaging/ToneTypes.h"
#include "platform/CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#define KVX_TONE_X86 1
#else
#define KVX_TONE_X86 0
#endif

// One row: `count` units (bytes for the byte family, pixels for the others).
using ToneTableRow = void (*)(const ToneTable& table, const uint8_t* src, uint8_t* dst, int32_t count);
using ToneSimdRow = void (*)(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count);

// ---- level 0: the table, the reference of every family ----
void ToneRowByteTable(const ToneTable& table, const uint8_t* src, uint8_t* dst, int32_t count);
void ToneRowLumaEvenTable(const ToneTable& table, const uint8_t* src, uint8_t* dst, int32_t count);
void ToneRowLumaOddTable(const ToneTable& table, const uint8_t* src, uint8_t* dst, int32_t count);
void ToneRow565Table(const ToneTable& table, const uint8_t* src, uint8_t* dst, int32_t count);
void ToneRow555Table(const ToneTable& table, const uint8_t* src, uint8_t* dst, int32_t count);

// ---- the arithmetic form one unit at a time (the tails of levels 1 and 2) ----
// min(max(gain * x + h, 0) / 64, 255) in 16-bit unsigned saturating steps.
inline uint8_t ToneMapLane(const ToneSimdParams& params, uint32_t x) {
  const uint32_t gain = params.gain & 0xFFFF;
  const uint32_t offset = params.offsetAbs & 0xFFFF;
  uint32_t v = (x * gain) & 0xFFFF;
  if (params.offsetNegative)
    v = v > offset ? v - offset : 0;
  else
    v = v + offset > 0xFFFF ? 0xFFFF : v + offset;
  v >>= 6;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}
void ToneRowByteLanes(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count);
void ToneRowLumaEvenLanes(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count);
void ToneRow565Lanes(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count);
void ToneRow555Lanes(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count);

// ---- whole blocks only: count must be a multiple of the block ----
#if KVX_TONE_X86
inline constexpr int32_t kMmxByteBlock = 8, kMmxPixelBlock = 4;
inline constexpr int32_t kSse2ByteBlock = 16, kSse2PixelBlock = 8;
inline constexpr int32_t kAvx2ByteBlock = 32, kAvx2PixelBlock = 16;
void ToneBlocksByteMmx(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count);
void ToneBlocksLumaEvenMmx(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count);
void ToneBlocks565Mmx(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count);
void ToneBlocks555Mmx(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count);
void ToneMmxEmpty();  // EMMS: hands the x87 registers back to floating-point code
void ToneBlocksByteSse2(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count);
void ToneBlocksLumaEvenSse2(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count);
void ToneBlocks565Sse2(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count);
void ToneBlocks555Sse2(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count);
// The faster kernels of level 2, for processors with AVX2 (ToneRowsAvx2.cpp, the only file built
// with that instruction set).
void ToneBlocksByteAvx2(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count);
void ToneBlocksLumaEvenAvx2(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count);
void ToneBlocks565Avx2(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count);
void ToneBlocks555Avx2(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count);
#endif

// The shared tail wrapper: whole blocks through `blocks`, the rest one unit at a time
// through `lanes`; `unitBytes` is the size of a unit in bytes.
inline void ToneRowWithTail(ToneSimdRow blocks, ToneSimdRow lanes, int32_t block, int32_t unitBytes,
                            const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count) {
  if (count <= 0) return;
  const int32_t whole = count - count % block;
  if (whole > 0) blocks(params, src, dst, whole);
  if (whole < count) {
    const int64_t at = static_cast<int64_t>(whole) * unitBytes;
    lanes(params, src + at, dst + at, count - whole);
  }
}

// ---- the kernels an engine runs, chosen once ----
// One whole row of `count` units; `parameters` is a ToneTable for the set of level 0 and a
// ToneSimdParams for the others.
using ToneRow = void (*)(const void* parameters, const uint8_t* src, uint8_t* dst, int32_t count);

struct ToneKernelSet {
  const char* name;  // "table", "mmx", "sse2", "avx2", "lanes" (the arithmetic without x86)
  SimdLevel level;   // level 1 leaves the MMX state to be cleared after a conversion
  ToneRow byteRow;
  ToneRow lumaEvenRow;
  ToneRow lumaOddRow;  // byte 0 copied, the row shifted by one byte as luma-even lanes, the last luma alone
  ToneRow row565;
  ToneRow row555;
};

// The set for `level` on a processor with `features`: the table at level 0, MMX at 1, and at 2
// AVX2 where the features have it, SSE2 otherwise. Null for a level outside 0..2.
const ToneKernelSet* ToneKernelsFor(SimdLevel level, CpuFeatureSet features);

// ---- row drivers: `rows` rows of `count` units, advancing each side by its stride. The
// parameters are a ToneTable at level 0 and a ToneSimdParams at levels 1 and 2; a level
// outside 0..2 does nothing. The level's set is looked up once per call, with the current CPU
// features. ----
void ToneRowsByte(const void* parameters, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                  int32_t dstStride, int32_t count, int32_t rows, SimdLevel level);
void ToneRowsLumaEven(const void* parameters, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                      int32_t dstStride, int32_t count, int32_t rows, SimdLevel level);
void ToneRowsLumaOdd(const void* parameters, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                     int32_t dstStride, int32_t count, int32_t rows, SimdLevel level);
void ToneRows565(const void* parameters, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                 int32_t dstStride, int32_t count, int32_t rows, SimdLevel level);
void ToneRows555(const void* parameters, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                 int32_t dstStride, int32_t count, int32_t rows, SimdLevel level);
// Runs `row` once per row: the driver of every family, for callers that hold a chosen set.
void ToneDriveRows(ToneRow row, const void* parameters, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                   int32_t dstStride, int32_t count, int32_t rows);
// Each row copies min(srcStride, dstStride) bytes: whole strides, padding included.
void ToneCopyRows(const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t rows);

// Converts one image of `format` (the codes of ToneEngine.h) with the rows of `kernels`; after
// the MMX set it clears the MMX state before returning. With no set only the members that copy
// (the chroma of the planar codes, unlisted codes) run.
void ToneConvert(const ToneKernelSet* kernels, const void* parameters, const uint8_t* src, int32_t srcStride,
                 uint8_t* dst, int32_t dstStride, int32_t width, int32_t rows, uint32_t format);
// The same at `level`, with the set ToneKernelsFor chooses for the current CPU features.
void ToneConvert(const void* parameters, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                 int32_t dstStride, int32_t width, int32_t rows, uint32_t format, SimdLevel level);

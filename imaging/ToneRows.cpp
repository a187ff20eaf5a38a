// The kernel sets of every instruction set and the row drivers of every family.
#include <cstring>

#include "imaging/ToneKernels.h"

namespace {

// Adapts a typed table kernel to the untyped ToneRow signature. The cast is unchecked, so a set
// built from these rows must be given a ToneTable.
template <ToneTableRow kRow>
void TableRow(const void* parameters, const uint8_t* src, uint8_t* dst, int32_t count) {
  kRow(*static_cast<const ToneTable*>(parameters), src, dst, count);
}

// Whole blocks through one instruction set's kernel, the tail one unit at a time.
template <ToneSimdRow kBlocks, int32_t kBlock, ToneSimdRow kLanes, int32_t kUnitBytes>
void SimdRow(const void* parameters, const uint8_t* src, uint8_t* dst, int32_t count) {
  // With 32-byte blocks, a row of 100 bytes sends 96 through the block kernel and the last 4
  // through the unit kernel.
  ToneRowWithTail(kBlocks, kLanes, kBlock, kUnitBytes, *static_cast<const ToneSimdParams*>(parameters), src,
                  dst, count);
}

// Shifted by one byte, each 16-bit lane holds a luma byte and the next pixel's chroma byte.
template <ToneRow kLumaEven>
void LumaOddRow(const void* parameters, const uint8_t* src, uint8_t* dst, int32_t count) {
  // For 4 pixels the row is 8 bytes: byte 0 is chroma and is copied, bytes 1 to 6 form three
  // luma-even lanes, and byte 7 is a luma with no chroma after it, so it is mapped alone. One
  // pixel leaves zero lanes, which ToneRowWithTail skips.
  if (count <= 0) return;
  dst[0] = src[0];
  kLumaEven(parameters, src + 1, dst + 1, count - 1);
  const int64_t last = 2 * static_cast<int64_t>(count) - 1;
  dst[last] = ToneMapLane(*static_cast<const ToneSimdParams*>(parameters), src[last]);
}

// Builds a set at compile time from four block kernels. The luma-odd row needs no kernel of its
// own, as it wraps the luma-even row, which is constexpr so that it can be a template argument.
// The last argument of SimdRow is the unit size: 1 for bytes, 2 for packed pixels. It must match
// the kernel, or the tail starts at the wrong address.
template <ToneSimdRow kByte, int32_t kByteBlock, ToneSimdRow kLumaEven, ToneSimdRow k565, ToneSimdRow k555,
          int32_t kPixelBlock>
constexpr ToneKernelSet SimdSet(const char* name, SimdLevel level) {
  constexpr ToneRow lumaEven = SimdRow<kLumaEven, kPixelBlock, ToneRowLumaEvenLanes, 2>;
  return {name,
          level,
          SimdRow<kByte, kByteBlock, ToneRowByteLanes, 1>,
          lumaEven,
          LumaOddRow<lumaEven>,
          SimdRow<k565, kPixelBlock, ToneRow565Lanes, 2>,
          SimdRow<k555, kPixelBlock, ToneRow555Lanes, 2>};
}

// The luma-odd row here is a real table kernel, because LumaOddRow reads its parameters as
// ToneSimdParams.
constexpr ToneKernelSet kTableSet = {"table",
                                     kSimdNone,
                                     TableRow<ToneRowByteTable>,
                                     TableRow<ToneRowLumaEvenTable>,
                                     TableRow<ToneRowLumaOddTable>,
                                     TableRow<ToneRow565Table>,
                                     TableRow<ToneRow555Table>};

#if KVX_TONE_X86
// ToneConvert compares this level to decide whether to clear the MMX state.
constexpr ToneKernelSet kMmxSet =
    SimdSet<ToneBlocksByteMmx, kMmxByteBlock, ToneBlocksLumaEvenMmx, ToneBlocks565Mmx, ToneBlocks555Mmx,
            kMmxPixelBlock>("mmx", kSimdMmx);
constexpr ToneKernelSet kSse2Set =
    SimdSet<ToneBlocksByteSse2, kSse2ByteBlock, ToneBlocksLumaEvenSse2, ToneBlocks565Sse2, ToneBlocks555Sse2,
            kSse2PixelBlock>("sse2", kSimdSse2);
// The level is that of SSE2, so code that must tell the two sets apart has to use the name or the
// address.
constexpr ToneKernelSet kAvx2Set =
    SimdSet<ToneBlocksByteAvx2, kAvx2ByteBlock, ToneBlocksLumaEvenAvx2, ToneBlocks565Avx2, ToneBlocks555Avx2,
            kAvx2PixelBlock>("avx2", kSimdSse2);
#else
// Without x86 both SIMD levels run the arithmetic one unit at a time.
constexpr ToneKernelSet kLanesSet =
    SimdSet<ToneRowByteLanes, 1, ToneRowLumaEvenLanes, ToneRow565Lanes, ToneRow555Lanes, 1>("lanes",
                                                                                            kSimdSse2);
#endif

}  // namespace

// Returns the address of a constant set, which nobody frees and an engine may keep. Features only
// decide between AVX2 and SSE2; the level itself is not checked against them, so the caller must
// ask for one the processor can run, as the ToneEngine constructor does by capping it.
const ToneKernelSet* ToneKernelsFor(SimdLevel level, CpuFeatureSet features) {
  switch (level) {
    case kSimdNone:
      return &kTableSet;
#if KVX_TONE_X86
    case kSimdMmx:
      return &kMmxSet;
    case kSimdSse2:
      return features.Has(kCpuAvx2) ? &kAvx2Set : &kSse2Set;
#else
    case kSimdMmx:
    case kSimdSse2:
      (void)features;
      return &kLanesSet;
#endif
    default:
      return nullptr;
  }
}

namespace {

// One driver for every family: the row kernel once per row.
void DriveRows(ToneRow row, const void* parameters, const uint8_t* src, int32_t srcStride, uint8_t* dst,
               int32_t dstStride, int32_t count, int32_t rows) {
  // Parameters are dereferenced by the row adapters without a check, so null stops here. The row
  // pointer itself must not be null.
  if (parameters == nullptr || count <= 0) return;
  for (int32_t y = 0; y < rows; ++y) {
    row(parameters, src, dst, count);
    src += srcStride;
    dst += dstStride;
  }
}

// The family's row at `level` for the current CPU features; null outside 0..2.
ToneRow RowAtLevel(ToneRow ToneKernelSet::*family, SimdLevel level) {
  const ToneKernelSet* set = ToneKernelsFor(level, CurrentCpuFeatures());
  return set != nullptr ? set->*family : nullptr;
}

// Looks the set up on each call and does nothing when the level has none. Unlike ToneConvert, it
// does not clear the MMX state, so after level 1 the caller must run ToneMmxEmpty before x87 code.
void DriveAtLevel(ToneRow ToneKernelSet::*family, const void* parameters, const uint8_t* src,
                  int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t count, int32_t rows,
                  SimdLevel level) {
  if (ToneRow row = RowAtLevel(family, level))
    DriveRows(row, parameters, src, srcStride, dst, dstStride, count, rows);
}

}  // namespace

// Count is in bytes, so 100 pixels of 32 bits are passed as 400.
void ToneRowsByte(const void* parameters, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                  int32_t dstStride, int32_t count, int32_t rows, SimdLevel level) {
  DriveAtLevel(&ToneKernelSet::byteRow, parameters, src, srcStride, dst, dstStride, count, rows, level);
}

// Count is in pixels of two bytes, so each row spans 2 * count bytes, whatever the strides are.
void ToneRowsLumaEven(const void* parameters, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                      int32_t dstStride, int32_t count, int32_t rows, SimdLevel level) {
  DriveAtLevel(&ToneKernelSet::lumaEvenRow, parameters, src, srcStride, dst, dstStride, count, rows, level);
}

void ToneRowsLumaOdd(const void* parameters, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                     int32_t dstStride, int32_t count, int32_t rows, SimdLevel level) {
  DriveAtLevel(&ToneKernelSet::lumaOddRow, parameters, src, srcStride, dst, dstStride, count, rows, level);
}

void ToneRows565(const void* parameters, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                 int32_t dstStride, int32_t count, int32_t rows, SimdLevel level) {
  DriveAtLevel(&ToneKernelSet::row565, parameters, src, srcStride, dst, dstStride, count, rows, level);
}

void ToneRows555(const void* parameters, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                 int32_t dstStride, int32_t count, int32_t rows, SimdLevel level) {
  DriveAtLevel(&ToneKernelSet::row555, parameters, src, srcStride, dst, dstStride, count, rows, level);
}

// Gives other files the driver above without a level lookup; the row must match the type of the
// parameters.
void ToneDriveRows(ToneRow row, const void* parameters, const uint8_t* src, int32_t srcStride, uint8_t* dst,
                   int32_t dstStride, int32_t count, int32_t rows) {
  DriveRows(row, parameters, src, srcStride, dst, dstStride, count, rows);
}

void ToneCopyRows(const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t rows) {
  const int32_t bytes = srcStride < dstStride ? srcStride : dstStride;
  // A zero or negative stride on either side copies nothing; cast to size_t, a negative one would
  // become a huge length.
  if (bytes <= 0) return;
  for (int32_t y = 0; y < rows; ++y) {
    std::memmove(dst, src, static_cast<size_t>(bytes));
    src += srcStride;
    dst += dstStride;
  }
}

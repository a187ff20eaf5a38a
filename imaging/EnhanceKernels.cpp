/*
 * Picks the row converters that match the processor and prepares the data their stretched form
 * needs. A caller takes one constant set from the selector; for a curve, it builds the luma tables
 * and tries to express the chroma table as a reciprocal, which is accepted only if it reproduces
 * that table exactly.
 */
#include "imaging/EnhanceKernels.h"

#include "imaging/EnhanceConversions.h"

namespace {

constexpr EnhanceKernelSet kScalarSet = {"scalar",
                                         1,
                                         ConvertRowBgrx32ToYuyvScalar,
                                         ConvertRowBgrx32ToYuyvCountedScalar,
                                         ConvertRowYuyvToBgrx32Scalar,
                                         ConvertRowYuyvToBgrx32CurvedScalar,
                                         nullptr};
#if KVX_CONVERT_SSE2
// Counts from the finished 4:2:2 row, so the conversion must come first; only the first four
// partial tables receive counts.
template <EnhancePairRow kRow>
void CountedSse2(const uint8_t* bgrx, uint8_t* yuyv, int32_t pairs, uint32_t (*counts)[256]) {
  kRow(bgrx, yuyv, pairs);
  CountPairLumas(yuyv, pairs, counts);
}

constexpr EnhanceKernelSet kSse2Set = {"sse2",
                                       kConvertSse2Pairs,
                                       ConvertRowBgrx32ToYuyvSse2,
                                       CountedSse2<ConvertRowBgrx32ToYuyvSse2>,
                                       ConvertRowYuyvToBgrx32Sse2,
                                       ConvertRowYuyvToBgrx32CurvedSse2,
                                       nullptr};
constexpr EnhanceKernelSet kAvx2Set = {"avx2",
                                       kConvertAvx2Pairs,
                                       ConvertRowBgrx32ToYuyvAvx2,
                                       ConvertRowBgrx32ToYuyvCountedAvx2,
                                       ConvertRowYuyvToBgrx32Avx2,
                                       ConvertRowYuyvToBgrx32CurvedAvx2,
                                       ConvertRowYuyvToBgrx32StretchedAvx2};
#endif

}  // namespace

// Tests the widest set first and falls back to scalar, so the result is never null and points to
// static storage.
const EnhanceKernelSet* EnhanceKernelsFor(CpuFeatureSet features) {
#if KVX_CONVERT_SSE2
  if (features.Has(kCpuAvx2)) return &kAvx2Set;
  if (features.Has(kCpuSse2)) return &kSse2Set;
#else
  (void)features;
#endif
  return &kScalarSet;
}

uint8_t StretchChroma(const ChromaStretch& stretch, uint8_t c) {
  const int32_t e = 255 * (c - 128);
  const uint32_t magnitude = static_cast<uint32_t>(e < 0 ? -e : e);
  // Dividing the magnitude and restoring the sign afterwards truncates toward zero. Window 100
  // gives multiplier 41944 and shift 6: c = 148 has magnitude 5100, quotient 51 and result 179; c
  // = 108 gives 77.
  const int32_t q = static_cast<int32_t>(((magnitude * stretch.multiplier) >> 16) >> stretch.shift);
  const int32_t v = (e < 0 ? -q : q) + 128;
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

bool ChromaStretchFor(const uint8_t chroma[256], int32_t window, ChromaStretch* stretch) {
  if (window < 2 || window > 32767) return false;
  // With 2^(s - 1) < window <= 2^s, the multiplier ceil(2^(15 + s) / window) lies in
  // [2^15, 2^16), and x * multiplier >> (15 + s) is floor(x / window) for every x < 2^15.
  int32_t s = 0;
  while ((1 << s) < window) ++s;
  const uint32_t multiplier =
      ((1u << (15 + s)) + static_cast<uint32_t>(window) - 1) / static_cast<uint32_t>(window);
  if (multiplier > 0xFFFF) return false;
  const ChromaStretch candidate{static_cast<uint16_t>(multiplier), s - 1};
  // One mismatch rejects the reciprocal and leaves the output untouched.
  for (int32_t c = 0; c < 256; ++c)
    if (StretchChroma(candidate, static_cast<uint8_t>(c)) != chroma[c]) return false;
  *stretch = candidate;
  return true;
}

void BuildLumaLookup(const uint8_t luma[256], const uint32_t histogram[256], LumaLookup* lookup) {
  // Each sixteen-entry table is stored twice because the AVX2 byte shuffle indexes within each
  // 128-bit lane.
  for (int32_t h = 0; h < 16; ++h)
    for (int32_t k = 0; k < 32; ++k) lookup->tables[h][k] = luma[16 * h + k % 16];
  // Lumas outside these nibbles map to zero in the vector lookup, so the histogram must cover
  // every luma converted. Counts spanning 35 to 200 give nibbles 2 to 12.
  int32_t first = 0, last = 255;
  while (first < 255 && histogram[first] == 0) ++first;
  while (last > first && histogram[last] == 0) --last;
  if (histogram[first] == 0) first = 0, last = 255;  // no luma counted: every table
  lookup->firstNibble = first >> 4;
  lookup->lastNibble = last >> 4;
}

// The conversion rows of the enhancement engine, one set per instruction set, and the
// arithmetic form of the chroma curve that the fastest set computes instead of looking up.
// An engine picks its set once, when it is created (AutoEnhanceCreate), from the CPU features.
// Stateless; any thread.
#pragma once

#include <cstdint>

#include "platform/CpuFeatures.h"

// The chroma curve, clamp(trunc(255 (c - 128) / window) + 128, 0, 255), in arithmetic form:
// with e = c - 128, trunc(255 e / window) = sign(e) * (mulhi(|255 e|, multiplier) >> shift), a
// 16-bit multiply by the rounded-up reciprocal that is exact for every |255 e| < 2^15.
struct ChromaStretch {
  uint16_t multiplier;
  int32_t shift;
};

// The stretch for `window`, checked against every entry of `chroma` (the curve it must give);
// false when the window has no such form (below 2) or the check fails.
bool ChromaStretchFor(const uint8_t chroma[256], int32_t window, ChromaStretch* stretch);
// One chroma sample through the stretch, as the vector form computes it.
uint8_t StretchChroma(const ChromaStretch& stretch, uint8_t c);

// The luma curve as sixteen tables of sixteen entries, each held twice (for both halves of a
// 256-bit register), and the high nibbles of the lowest and highest luma the frame holds: a
// vector row looks a luma up only in the tables of that range, with one byte shuffle each.
struct LumaLookup {
  alignas(32) uint8_t tables[16][32];
  int32_t firstNibble;
  int32_t lastNibble;
};

// From the curve and the histogram of the lumas it will meet (an empty one gives nibbles 0..15).
void BuildLumaLookup(const uint8_t luma[256], const uint32_t histogram[256], LumaLookup* lookup);

// One row of `pairs` pixel pairs.
using EnhancePairRow = void (*)(const uint8_t* src, uint8_t* dst, int32_t pairs);
// BGRX to 4:2:2, adding each luma to one of the partial tables `counts` (eight tables of 256,
// as in LumaPartialCounts).
using EnhanceCountedRow = void (*)(const uint8_t* bgrx, uint8_t* yuyv, int32_t pairs,
                                   uint32_t (*counts)[256]);
// 4:2:2 to BGRX through a pair curve (65536 words, luma | chroma << 8 per 4:2:2 word).
using EnhanceCurvedRow = void (*)(const uint8_t* yuyv, uint8_t* bgrx, int32_t pairs,
                                  const uint16_t* pairCurve);
// 4:2:2 to BGRX through the luma lookup and the chroma stretch.
using EnhanceStretchedRow = void (*)(const uint8_t* yuyv, uint8_t* bgrx, int32_t pairs,
                                     const LumaLookup& luma, const ChromaStretch& stretch);

// The rows one instruction set runs: whole blocks of `blockPairs` pairs, the rest of each row
// through the scalar reference.
struct EnhanceKernelSet {
  const char* name;  // "scalar", "sse2", "avx2"
  int32_t blockPairs;
  EnhancePairRow bgrxToYuyv;
  EnhanceCountedRow bgrxToYuyvCounted;
  EnhancePairRow yuyvToBgrx;
  EnhanceCurvedRow yuyvToBgrxCurved;
  EnhanceStretchedRow yuyvToBgrxStretched;  // null where the pair curve is cheaper
};

// The set for a processor with `features`: AVX2 where they have it, else SSE2, else scalar.
const EnhanceKernelSet* EnhanceKernelsFor(CpuFeatureSet features);

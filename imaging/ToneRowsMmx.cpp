// Level 1: 64-bit MMX kernels, 8 bytes a step, whole blocks only (ToneRowWithTail does the
// rest). The caller (ToneConvert) runs EMMS before it returns to floating-point code.
//
// Without SSE2 in this file, GCC keeps the 64-bit intrinsics in the MMX registers (on x86-64
// it would otherwise carry them out in SSE registers), so level 1 runs real MMX code. Nothing
// here uses floating point.
#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
#pragma GCC target("mmx,no-sse2")
#endif
#include "imaging/ToneKernels.h"

#if KVX_TONE_X86
#include <mmintrin.h>

#include <cstring>

namespace {

struct Lanes {
  __m64 gain;
  __m64 offset;
};

inline Lanes Broadcast(const ToneSimdParams& params) {
  return {_mm_set1_pi32(static_cast<int32_t>(params.gain)),
          _mm_set1_pi32(static_cast<int32_t>(params.offsetAbs))};
}

// Unaligned 8-byte load and store.
inline __m64 Load(const uint8_t* p) {
  __m64 v;
  std::memcpy(&v, p, 8);
  return v;
}

inline void Store(uint8_t* p, __m64 v) { std::memcpy(p, &v, 8); }

// Steps 2 to 4 on four 16-bit lanes holding samples 0..255 (result at most 1023).
template <bool kNegative>
inline __m64 MapUnclamped(__m64 v, const Lanes& k) {
  v = _mm_mullo_pi16(v, k.gain);
  v = kNegative ? _mm_subs_pu16(v, k.offset) : _mm_adds_pu16(v, k.offset);
  return _mm_srli_pi16(v, 6);
}

// Step 5 as well: min(v, 255) as v - (v -sat 255).
template <bool kNegative>
inline __m64 Map(__m64 v, const Lanes& k) {
  v = MapUnclamped<kNegative>(v, k);
  return _mm_sub_pi16(v, _mm_subs_pu16(v, _mm_set1_pi16(255)));
}

template <bool kNegative>
void Bytes(const Lanes& k, const uint8_t* src, uint8_t* dst, int32_t count) {
  const __m64 zero = _mm_setzero_si64();
  for (int32_t i = 0; i < count; i += 8) {
    const __m64 v = Load(src + i);
    // The unsigned-saturating pack limits each lane to 255, which is exactly step 5.
    const __m64 lo = MapUnclamped<kNegative>(_mm_unpacklo_pi8(v, zero), k);
    const __m64 hi = MapUnclamped<kNegative>(_mm_unpackhi_pi8(v, zero), k);
    Store(dst + i, _mm_packs_pu16(lo, hi));
  }
}

template <bool kNegative>
void LumaEven(const Lanes& k, const uint8_t* src, uint8_t* dst, int32_t count) {
  const __m64 lumaMask = _mm_set1_pi16(0x00FF);
  const __m64 chromaMask = _mm_set1_pi16(static_cast<int16_t>(0xFF00));
  for (int32_t i = 0; i < count; i += 4) {
    const __m64 v = Load(src + 2 * i);
    const __m64 luma = Map<kNegative>(_mm_and_si64(v, lumaMask), k);
    Store(dst + 2 * i, _mm_or_si64(luma, _mm_and_si64(v, chromaMask)));
  }
}

template <bool kNegative>
void Rgb565(const Lanes& k, const uint8_t* src, uint8_t* dst, int32_t count) {
  const __m64 low5 = _mm_set1_pi16(0x1F);
  const __m64 low6 = _mm_set1_pi16(0x3F);
  for (int32_t i = 0; i < count; i += 4) {
    const __m64 c = Load(src + 2 * i);
    const __m64 r = Map<kNegative>(_mm_slli_pi16(_mm_srli_pi16(c, 11), 3), k);
    const __m64 g = Map<kNegative>(_mm_slli_pi16(_mm_and_si64(_mm_srli_pi16(c, 5), low6), 2), k);
    const __m64 b = Map<kNegative>(_mm_slli_pi16(_mm_and_si64(c, low5), 3), k);
    const __m64 out = _mm_or_si64(
        _mm_or_si64(_mm_slli_pi16(_mm_srli_pi16(r, 3), 11), _mm_slli_pi16(_mm_srli_pi16(g, 2), 5)),
        _mm_srli_pi16(b, 3));
    Store(dst + 2 * i, out);
  }
}

template <bool kNegative>
void Rgb555(const Lanes& k, const uint8_t* src, uint8_t* dst, int32_t count) {
  const __m64 low5 = _mm_set1_pi16(0x1F);
  for (int32_t i = 0; i < count; i += 4) {
    const __m64 c = Load(src + 2 * i);
    const __m64 r = Map<kNegative>(_mm_slli_pi16(_mm_and_si64(_mm_srli_pi16(c, 10), low5), 3), k);
    const __m64 g = Map<kNegative>(_mm_slli_pi16(_mm_and_si64(_mm_srli_pi16(c, 5), low5), 3), k);
    const __m64 b = Map<kNegative>(_mm_slli_pi16(_mm_and_si64(c, low5), 3), k);
    const __m64 out = _mm_or_si64(
        _mm_or_si64(_mm_slli_pi16(_mm_srli_pi16(r, 3), 10), _mm_slli_pi16(_mm_srli_pi16(g, 3), 5)),
        _mm_srli_pi16(b, 3));
    Store(dst + 2 * i, out);
  }
}

}  // namespace

void ToneBlocksByteMmx(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count) {
  const Lanes k = Broadcast(params);
  params.offsetNegative ? Bytes<true>(k, src, dst, count) : Bytes<false>(k, src, dst, count);
}

void ToneBlocksLumaEvenMmx(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count) {
  const Lanes k = Broadcast(params);
  params.offsetNegative ? LumaEven<true>(k, src, dst, count) : LumaEven<false>(k, src, dst, count);
}

void ToneBlocks565Mmx(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count) {
  const Lanes k = Broadcast(params);
  params.offsetNegative ? Rgb565<true>(k, src, dst, count) : Rgb565<false>(k, src, dst, count);
}

void ToneBlocks555Mmx(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count) {
  const Lanes k = Broadcast(params);
  params.offsetNegative ? Rgb555<true>(k, src, dst, count) : Rgb555<false>(k, src, dst, count);
}

void ToneMmxEmpty() { _mm_empty(); }

#endif

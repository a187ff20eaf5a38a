// Level 2: 128-bit kernels, 16 bytes a step, whole blocks only (ToneRowWithTail does the
// rest). Loads and stores need no alignment.
// On a 32-bit target SSE2 is not part of the baseline: this file is built for it and reached
// only when the processor reports it.
#if defined(__GNUC__) && !defined(__clang__) && defined(__i386__)
#pragma GCC target("sse2")
#endif
#include "imaging/ToneKernels.h"

#if KVX_TONE_X86
#include <emmintrin.h>

namespace {

struct Lanes {
  __m128i gain;
  __m128i offset;
};

inline Lanes Broadcast(const ToneSimdParams& params) {
  return {_mm_set1_epi32(static_cast<int32_t>(params.gain)),
          _mm_set1_epi32(static_cast<int32_t>(params.offsetAbs))};
}

// Steps 2 to 4 of the mapping on eight 16-bit lanes holding samples 0..255: the low 16 bits of
// the product, the offset added or subtracted with unsigned saturation, a logical shift by 6.
// The result is at most 1023.
template <bool kNegative>
inline __m128i MapUnclamped(__m128i v, const Lanes& k) {
  v = _mm_mullo_epi16(v, k.gain);
  v = kNegative ? _mm_subs_epu16(v, k.offset) : _mm_adds_epu16(v, k.offset);
  return _mm_srli_epi16(v, 6);
}

// Step 5 as well: min(v, 255) as v - (v -sat 255).
template <bool kNegative>
inline __m128i Map(__m128i v, const Lanes& k) {
  v = MapUnclamped<kNegative>(v, k);
  return _mm_sub_epi16(v, _mm_subs_epu16(v, _mm_set1_epi16(255)));
}

// The same limit in one instruction: the lanes are at most 1023, so the signed minimum is
// the unsigned one.
template <bool kNegative>
inline __m128i MapClamped(__m128i v, const Lanes& k) {
  return _mm_min_epi16(MapUnclamped<kNegative>(v, k), _mm_set1_epi16(255));
}

// Even and odd bytes are mapped in their own 16-bit lanes and merged back, which keeps the
// shuffle unit out of the loop; two blocks a step give the multiplier independent work.
template <bool kNegative>
inline __m128i MapBlock(__m128i v, const Lanes& k) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  const __m128i even = MapClamped<kNegative>(_mm_and_si128(v, low), k);
  const __m128i odd = MapClamped<kNegative>(_mm_srli_epi16(v, 8), k);
  return _mm_or_si128(even, _mm_slli_epi16(odd, 8));
}

template <bool kNegative>
void Bytes(const Lanes& k, const uint8_t* src, uint8_t* dst, int32_t count) {
  int32_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), MapBlock<kNegative>(a, k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 16), MapBlock<kNegative>(b, k));
  }
  for (; i < count; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), MapBlock<kNegative>(a, k));
  }
}

template <bool kNegative>
void LumaEven(const Lanes& k, const uint8_t* src, uint8_t* dst, int32_t count) {
  const __m128i lumaMask = _mm_set1_epi16(0x00FF);
  const __m128i chromaMask = _mm_set1_epi16(static_cast<int16_t>(0xFF00));
  for (int32_t i = 0; i < count; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
    const __m128i luma = Map<kNegative>(_mm_and_si128(v, lumaMask), k);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i),
                     _mm_or_si128(luma, _mm_and_si128(v, chromaMask)));
  }
}

template <bool kNegative>
void Rgb565(const Lanes& k, const uint8_t* src, uint8_t* dst, int32_t count) {
  const __m128i low5 = _mm_set1_epi16(0x1F);
  const __m128i low6 = _mm_set1_epi16(0x3F);
  for (int32_t i = 0; i < count; i += 8) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
    const __m128i r = Map<kNegative>(_mm_slli_epi16(_mm_srli_epi16(c, 11), 3), k);
    const __m128i g = Map<kNegative>(_mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(c, 5), low6), 2), k);
    const __m128i b = Map<kNegative>(_mm_slli_epi16(_mm_and_si128(c, low5), 3), k);
    const __m128i out = _mm_or_si128(
        _mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(r, 3), 11), _mm_slli_epi16(_mm_srli_epi16(g, 2), 5)),
        _mm_srli_epi16(b, 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), out);
  }
}

template <bool kNegative>
void Rgb555(const Lanes& k, const uint8_t* src, uint8_t* dst, int32_t count) {
  const __m128i low5 = _mm_set1_epi16(0x1F);
  for (int32_t i = 0; i < count; i += 8) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
    const __m128i r = Map<kNegative>(_mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(c, 10), low5), 3), k);
    const __m128i g = Map<kNegative>(_mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(c, 5), low5), 3), k);
    const __m128i b = Map<kNegative>(_mm_slli_epi16(_mm_and_si128(c, low5), 3), k);
    const __m128i out = _mm_or_si128(
        _mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(r, 3), 10), _mm_slli_epi16(_mm_srli_epi16(g, 3), 5)),
        _mm_srli_epi16(b, 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), out);
  }
}

}  // namespace

void ToneBlocksByteSse2(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count) {
  const Lanes k = Broadcast(params);
  params.offsetNegative ? Bytes<true>(k, src, dst, count) : Bytes<false>(k, src, dst, count);
}

void ToneBlocksLumaEvenSse2(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count) {
  const Lanes k = Broadcast(params);
  params.offsetNegative ? LumaEven<true>(k, src, dst, count) : LumaEven<false>(k, src, dst, count);
}

void ToneBlocks565Sse2(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count) {
  const Lanes k = Broadcast(params);
  params.offsetNegative ? Rgb565<true>(k, src, dst, count) : Rgb565<false>(k, src, dst, count);
}

void ToneBlocks555Sse2(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count) {
  const Lanes k = Broadcast(params);
  params.offsetNegative ? Rgb555<true>(k, src, dst, count) : Rgb555<false>(k, src, dst, count);
}

#endif

// Level 2 on processors with AVX2: 256-bit kernels, 32 bytes a step, whole blocks only
// (ToneRowWithTail does the rest), the same arithmetic as the SSE2 kernels lane for lane.
// This is the only file built with the AVX2 instruction set, and it is reached only through
// the kernel set chosen when the processor reports AVX2. It therefore uses no inline function
// of a shared header: a copy compiled here could be the one the linker keeps for every caller.
#include "imaging/ToneKernels.h"

#if KVX_TONE_X86
#include <immintrin.h>

namespace {

struct Lanes {
  __m256i gain;
  __m256i offset;
};

Lanes Broadcast(const ToneSimdParams& params) {
  return {_mm256_set1_epi32(static_cast<int32_t>(params.gain)),
          _mm256_set1_epi32(static_cast<int32_t>(params.offsetAbs))};
}

__m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
void Store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Steps 2 to 4 of the mapping on sixteen 16-bit lanes holding samples 0..255: the low 16 bits
// of the product, the offset added or subtracted with unsigned saturation, a logical shift by
// 6. The result is at most 1023, so the signed minimum with 255 is the unsigned one.
template <bool kNegative>
__m256i Map(__m256i v, const Lanes& k) {
  v = _mm256_mullo_epi16(v, k.gain);
  v = kNegative ? _mm256_subs_epu16(v, k.offset) : _mm256_adds_epu16(v, k.offset);
  return _mm256_min_epi16(_mm256_srli_epi16(v, 6), _mm256_set1_epi16(255));
}

// Even and odd bytes mapped in their own 16-bit lanes and merged back.
template <bool kNegative>
__m256i MapBlock(__m256i v, const Lanes& k) {
  const __m256i even = Map<kNegative>(_mm256_and_si256(v, _mm256_set1_epi16(0x00FF)), k);
  const __m256i odd = Map<kNegative>(_mm256_srli_epi16(v, 8), k);
  return _mm256_or_si256(even, _mm256_slli_epi16(odd, 8));
}

template <bool kNegative>
void Bytes(const Lanes& k, const uint8_t* src, uint8_t* dst, int32_t count) {
  int32_t i = 0;
  // Two blocks a step give the multiplier independent work.
  for (; i + 64 <= count; i += 64) {
    const __m256i a = Load(src + i);
    const __m256i b = Load(src + i + 32);
    Store(dst + i, MapBlock<kNegative>(a, k));
    Store(dst + i + 32, MapBlock<kNegative>(b, k));
  }
  for (; i < count; i += 32) Store(dst + i, MapBlock<kNegative>(Load(src + i), k));
}

template <bool kNegative>
void LumaEven(const Lanes& k, const uint8_t* src, uint8_t* dst, int32_t count) {
  const __m256i lumaMask = _mm256_set1_epi16(0x00FF);
  const __m256i chromaMask = _mm256_set1_epi16(static_cast<int16_t>(0xFF00));
  for (int32_t i = 0; i < count; i += 16) {
    const __m256i v = Load(src + 2 * i);
    const __m256i luma = Map<kNegative>(_mm256_and_si256(v, lumaMask), k);
    Store(dst + 2 * i, _mm256_or_si256(luma, _mm256_and_si256(v, chromaMask)));
  }
}

template <bool kNegative>
void Rgb565(const Lanes& k, const uint8_t* src, uint8_t* dst, int32_t count) {
  const __m256i low5 = _mm256_set1_epi16(0x1F);
  const __m256i low6 = _mm256_set1_epi16(0x3F);
  for (int32_t i = 0; i < count; i += 16) {
    const __m256i c = Load(src + 2 * i);
    const __m256i r = Map<kNegative>(_mm256_slli_epi16(_mm256_srli_epi16(c, 11), 3), k);
    const __m256i g =
        Map<kNegative>(_mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(c, 5), low6), 2), k);
    const __m256i b = Map<kNegative>(_mm256_slli_epi16(_mm256_and_si256(c, low5), 3), k);
    const __m256i out = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_srli_epi16(r, 3), 11),
                                                        _mm256_slli_epi16(_mm256_srli_epi16(g, 2), 5)),
                                        _mm256_srli_epi16(b, 3));
    Store(dst + 2 * i, out);
  }
}

template <bool kNegative>
void Rgb555(const Lanes& k, const uint8_t* src, uint8_t* dst, int32_t count) {
  const __m256i low5 = _mm256_set1_epi16(0x1F);
  for (int32_t i = 0; i < count; i += 16) {
    const __m256i c = Load(src + 2 * i);
    const __m256i r =
        Map<kNegative>(_mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(c, 10), low5), 3), k);
    const __m256i g =
        Map<kNegative>(_mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(c, 5), low5), 3), k);
    const __m256i b = Map<kNegative>(_mm256_slli_epi16(_mm256_and_si256(c, low5), 3), k);
    const __m256i out = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_srli_epi16(r, 3), 10),
                                                        _mm256_slli_epi16(_mm256_srli_epi16(g, 3), 5)),
                                        _mm256_srli_epi16(b, 3));
    Store(dst + 2 * i, out);
  }
}

}  // namespace

void ToneBlocksByteAvx2(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count) {
  const Lanes k = Broadcast(params);
  params.offsetNegative ? Bytes<true>(k, src, dst, count) : Bytes<false>(k, src, dst, count);
}

void ToneBlocksLumaEvenAvx2(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count) {
  const Lanes k = Broadcast(params);
  params.offsetNegative ? LumaEven<true>(k, src, dst, count) : LumaEven<false>(k, src, dst, count);
}

void ToneBlocks565Avx2(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count) {
  const Lanes k = Broadcast(params);
  params.offsetNegative ? Rgb565<true>(k, src, dst, count) : Rgb565<false>(k, src, dst, count);
}

void ToneBlocks555Avx2(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count) {
  const Lanes k = Broadcast(params);
  params.offsetNegative ? Rgb555<true>(k, src, dst, count) : Rgb555<false>(k, src, dst, count);
}

#endif

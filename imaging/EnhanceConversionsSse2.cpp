// SSE2 forms of the 32-bit conversions, four pixel pairs a step, bit for bit the reference's
// fixed point.
// On a 32-bit target SSE2 is not part of the baseline: this file is built for it and reached
// only when the processor reports it.
#if defined(__GNUC__) && !defined(__clang__) && defined(__i386__)
#pragma GCC target("sse2")
#endif
#include "imaging/EnhanceConversions.h"

#if KVX_CONVERT_SSE2
#include <emmintrin.h>

#include <cstring>

namespace {

// One channel of four pixels (32-bit lanes of BGRX) as 32-bit lanes.
inline __m128i Channel(__m128i px, int shift) {
  return _mm_and_si128(_mm_srli_epi32(px, shift), _mm_set1_epi32(0xFF));
}

}  // namespace

void ConvertRowBgrx32ToYuyvSse2(const uint8_t* bgrx, uint8_t* yuyv, int32_t pairs) {
  // Y = ((66 R + 129 G + 25 B) >> 8) + 16 fits 16 unsigned bits. The chroma sums of a pair are
  // taken in 32 bits with madd, which adds the products of two neighbouring pixels.
  const __m128i cr = _mm_set1_epi16(66), cg = _mm_set1_epi16(129), cb = _mm_set1_epi16(25);
  const __m128i ub = _mm_set1_epi16(112), ug = _mm_set1_epi16(-74), ur = _mm_set1_epi16(-38);
  const __m128i vr = _mm_set1_epi16(112), vg = _mm_set1_epi16(-94), vb = _mm_set1_epi16(-18);
  const __m128i sixteen = _mm_set1_epi16(16), bias = _mm_set1_epi32(128);
  for (int32_t i = 0; i < pairs; i += 4, bgrx += 32, yuyv += 16) {
    const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgrx));
    const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgrx + 16));
    const __m128i b = _mm_packs_epi32(Channel(p0, 0), Channel(p1, 0));
    const __m128i g = _mm_packs_epi32(Channel(p0, 8), Channel(p1, 8));
    const __m128i r = _mm_packs_epi32(Channel(p0, 16), Channel(p1, 16));
    __m128i y =
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, cr), _mm_mullo_epi16(g, cg)), _mm_mullo_epi16(b, cb));
    y = _mm_add_epi16(_mm_srli_epi16(y, 8), sixteen);  // lanes: Y0 Y1 per pair
    __m128i u =
        _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(b, ub), _mm_madd_epi16(g, ug)), _mm_madd_epi16(r, ur));
    __m128i v =
        _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(r, vr), _mm_madd_epi16(g, vg)), _mm_madd_epi16(b, vb));
    u = _mm_add_epi32(_mm_srai_epi32(u, 9), bias);
    v = _mm_add_epi32(_mm_srai_epi32(v, 9), bias);
    // Each 32-bit lane holds Y0 | Y1 << 16; U and V go into bytes 1 and 3.
    const __m128i out = _mm_or_si128(y, _mm_or_si128(_mm_slli_epi32(u, 8), _mm_slli_epi32(v, 24)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(yuyv), out);
  }
}

namespace {

// Eight pixels from four pairs (16 bytes Y0 U Y1 V ...) into 32 bytes B G R 0. The luma terms
// 9535 (Y - 16) come from a 16 x 16 -> 32-bit product, the chroma terms of each pair from one
// madd each; sums and arithmetic shifts are the reference's, in 32 bits.
inline void EightPixels(__m128i yuyv, uint8_t* bgrx) {
  const __m128i y = _mm_sub_epi16(_mm_and_si128(yuyv, _mm_set1_epi16(0xFF)), _mm_set1_epi16(16));
  const __m128i uv = _mm_sub_epi16(_mm_srli_epi16(yuyv, 8), _mm_set1_epi16(128));
  const __m128i k = _mm_set1_epi16(9535);
  const __m128i lo = _mm_mullo_epi16(y, k), hi = _mm_mulhi_epi16(y, k);
  const __m128i luma0 = _mm_unpacklo_epi16(lo, hi);  // pixels 0..3
  const __m128i luma1 = _mm_unpackhi_epi16(lo, hi);  // pixels 4..7
  // One 32-bit lane per pair: (U - 128, V - 128).
  const __m128i cb = _mm_madd_epi16(uv, _mm_set1_epi32(16531));
  const __m128i cg =
      _mm_madd_epi16(uv, _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(-6660) << 16) |
                                                             (static_cast<uint32_t>(-3203) & 0xFFFF))));
  const __m128i cr = _mm_madd_epi16(uv, _mm_set1_epi32(13074 << 16));
  auto channel = [&](__m128i c) {
    const __m128i c0 = _mm_shuffle_epi32(c, _MM_SHUFFLE(1, 1, 0, 0));
    const __m128i c1 = _mm_shuffle_epi32(c, _MM_SHUFFLE(3, 3, 2, 2));
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(luma0, c0), 13),
                           _mm_srai_epi32(_mm_add_epi32(luma1, c1), 13));
  };
  // Saturating packs limit each value to 0..255.
  const __m128i b = _mm_packus_epi16(channel(cb), _mm_setzero_si128());
  const __m128i g = _mm_packus_epi16(channel(cg), _mm_setzero_si128());
  const __m128i r = _mm_packus_epi16(channel(cr), _mm_setzero_si128());
  const __m128i bg = _mm_unpacklo_epi8(b, g);
  const __m128i r0 = _mm_unpacklo_epi8(r, _mm_setzero_si128());
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bgrx), _mm_unpacklo_epi16(bg, r0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bgrx + 16), _mm_unpackhi_epi16(bg, r0));
}

}  // namespace

void ConvertRowYuyvToBgrx32Sse2(const uint8_t* yuyv, uint8_t* bgrx, int32_t pairs) {
  for (int32_t i = 0; i < pairs; i += 4, yuyv += 16, bgrx += 32)
    EightPixels(_mm_loadu_si128(reinterpret_cast<const __m128i*>(yuyv)), bgrx);
}

void ConvertRowYuyvToBgrx32CurvedSse2(const uint8_t* yuyv, uint8_t* bgrx, int32_t pairs,
                                      const uint16_t* pairCurve) {
  for (int32_t i = 0; i < pairs; i += 4, yuyv += 16, bgrx += 32) {
    // Eight lookups gathered in two 64-bit words, then moved to the vector unit together.
    uint64_t w0, w1;
    std::memcpy(&w0, yuyv, 8);
    std::memcpy(&w1, yuyv + 8, 8);
    const uint64_t m0 = uint64_t{pairCurve[w0 & 0xFFFF]} | uint64_t{pairCurve[(w0 >> 16) & 0xFFFF]} << 16 |
                        uint64_t{pairCurve[(w0 >> 32) & 0xFFFF]} << 32 | uint64_t{pairCurve[w0 >> 48]} << 48;
    const uint64_t m1 = uint64_t{pairCurve[w1 & 0xFFFF]} | uint64_t{pairCurve[(w1 >> 16) & 0xFFFF]} << 16 |
                        uint64_t{pairCurve[(w1 >> 32) & 0xFFFF]} << 32 | uint64_t{pairCurve[w1 >> 48]} << 48;
    EightPixels(_mm_set_epi64x(static_cast<int64_t>(m1), static_cast<int64_t>(m0)), bgrx);
  }
}

#endif

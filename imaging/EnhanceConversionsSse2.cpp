// SSE2 forms of the 32-bit conversions, four pixel pairs a step, bit for bit the reference's
// fixed point.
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
    __m128i y = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, cr), _mm_mullo_epi16(g, cg)),
                              _mm_mullo_epi16(b, cb));
    y = _mm_add_epi16(_mm_srli_epi16(y, 8), sixteen);  // lanes: Y0 Y1 per pair
    __m128i u = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(b, ub), _mm_madd_epi16(g, ug)),
                              _mm_madd_epi16(r, ur));
    __m128i v = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(r, vr), _mm_madd_epi16(g, vg)),
                              _mm_madd_epi16(b, vb));
    u = _mm_add_epi32(_mm_srai_epi32(u, 9), bias);
    v = _mm_add_epi32(_mm_srai_epi32(v, 9), bias);
    // Each 32-bit lane holds Y0 | Y1 << 16; U and V go into bytes 1 and 3.
    const __m128i out =
        _mm_or_si128(y, _mm_or_si128(_mm_slli_epi32(u, 8), _mm_slli_epi32(v, 24)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(yuyv), out);
  }
}

namespace {

// Four pixels from two pairs: `yuv` holds 16-bit lanes Y0 U Y1 V Y2 U' Y3 V'.
inline __m128i FourPixels(__m128i yuv) {
  const __m128i low16 = _mm_set1_epi32(0xFFFF);
  const __m128i y = _mm_and_si128(yuv, low16);       // Y per pixel
  const __m128i chroma = _mm_srli_epi32(yuv, 16);     // U V U' V'
  const __m128i u = _mm_shuffle_epi32(chroma, _MM_SHUFFLE(2, 2, 0, 0));
  const __m128i v = _mm_shuffle_epi32(chroma, _MM_SHUFFLE(3, 3, 1, 1));
  const __m128i lumaChroma = _mm_set_epi16(128, 16, 128, 16, 128, 16, 128, 16);
  // 16-bit pairs (Y - 16, U - 128) and (Y - 16, V - 128); madd forms the table sums exactly.
  const __m128i yu = _mm_sub_epi16(_mm_or_si128(y, _mm_slli_epi32(u, 16)), lumaChroma);
  const __m128i yv = _mm_sub_epi16(_mm_or_si128(y, _mm_slli_epi32(v, 16)), lumaChroma);
  const __m128i vOnly = _mm_sub_epi16(v, _mm_set1_epi32(128));
  const __m128i b = _mm_srai_epi32(_mm_madd_epi16(yu, _mm_set1_epi32((16531 << 16) | 9535)), 13);
  const __m128i g = _mm_srai_epi32(
      _mm_add_epi32(_mm_madd_epi16(yu, _mm_set1_epi32(static_cast<int32_t>(0xF37D0000u | 9535))),
                    _mm_madd_epi16(vOnly, _mm_set1_epi32(-6660 & 0xFFFF))),
      13);
  const __m128i r = _mm_srai_epi32(_mm_madd_epi16(yv, _mm_set1_epi32((13074 << 16) | 9535)), 13);
  // Saturating packs limit each value to 0..255; then B G R 0 per pixel.
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(b, g),
                                         _mm_packs_epi32(r, _mm_setzero_si128()));
  const __m128i brgx = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 8));
  return _mm_unpacklo_epi8(brgx, _mm_srli_si128(brgx, 8));
}

}  // namespace

void ConvertRowYuyvToBgrx32Sse2(const uint8_t* yuyv, uint8_t* bgrx, int32_t pairs) {
  const __m128i zero = _mm_setzero_si128();
  for (int32_t i = 0; i < pairs; i += 4, yuyv += 16, bgrx += 32) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yuyv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bgrx), FourPixels(_mm_unpacklo_epi8(in, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bgrx + 16),
                     FourPixels(_mm_unpackhi_epi8(in, zero)));
  }
}

void ConvertRowYuyvToBgrx32CurvedSse2(const uint8_t* yuyv, uint8_t* bgrx, int32_t pairs,
                                      const uint16_t* pairCurve) {
  const __m128i zero = _mm_setzero_si128();
  for (int32_t i = 0; i < pairs; i += 4, yuyv += 16, bgrx += 32) {
    uint16_t w[8];
    std::memcpy(w, yuyv, 16);
    const __m128i in = _mm_set_epi16(
        static_cast<int16_t>(pairCurve[w[7]]), static_cast<int16_t>(pairCurve[w[6]]),
        static_cast<int16_t>(pairCurve[w[5]]), static_cast<int16_t>(pairCurve[w[4]]),
        static_cast<int16_t>(pairCurve[w[3]]), static_cast<int16_t>(pairCurve[w[2]]),
        static_cast<int16_t>(pairCurve[w[1]]), static_cast<int16_t>(pairCurve[w[0]]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bgrx), FourPixels(_mm_unpacklo_epi8(in, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bgrx + 16),
                     FourPixels(_mm_unpackhi_epi8(in, zero)));
  }
}

#endif

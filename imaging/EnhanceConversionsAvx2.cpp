// AVX2 forms of the 32-bit conversions, eight pixel pairs a step, bit for bit the reference's
// fixed point. This is the only enhancement file built with the AVX2 instruction set, and it is
// reached only through the kernels chosen when the processor reports AVX2; it therefore uses
// no inline function of a shared header (a copy compiled here could be the one the linker keeps
// for every caller).
#include "imaging/EnhanceConversions.h"

#if KVX_CONVERT_SSE2
#include <immintrin.h>

#include <cstring>

namespace {

// Every helper is forced inline: the 256-bit values stay in registers instead of crossing
// calls.
#define KVX_AVX2_INLINE inline __attribute__((always_inline))

KVX_AVX2_INLINE __m256i Load(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
KVX_AVX2_INLINE void Store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Eight BGRX pixels into eight 32-bit lanes, each holding one pixel's 4:2:2 word: its luma in
// bits 0..7 and, in bits 8..15, the U of its pair (even pixels) or the V (odd pixels).
//
// Y = ((66 R + 129 G + 25 B) >> 8) + 16. 129 does not fit a signed byte, so the coefficients are
// the unsigned operand and the samples, less 128, the signed one: the products then stay inside
// 16 bits, and 220 * 128 added back restores the sum (with the 16 folded in as 16 * 256).
// U and V: the per-pixel terms 112 B - 74 G - 38 R and 112 R - 94 G - 18 B fit 16 bits; a pair's
// sum does not, so the two pixels are added in 32 bits before the arithmetic shift by 9.
KVX_AVX2_INLINE __m256i PixelWords(__m256i px) {
  const __m256i yCoefficients = _mm256_set1_epi32(0x00428119);  // 25, 129, 66, 0
  const __m256i uCoefficients = _mm256_set1_epi32(0x00DAB670);  // 112, -74, -38, 0
  const __m256i vCoefficients = _mm256_set1_epi32(0x0070A2EE);  // -18, -94, 112, 0
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i biased = _mm256_xor_si256(px, _mm256_set1_epi8(static_cast<char>(0x80)));
  const __m256i ySum = _mm256_madd_epi16(_mm256_maddubs_epi16(yCoefficients, biased), ones);
  const __m256i y = _mm256_srli_epi32(_mm256_add_epi32(ySum, _mm256_set1_epi32(220 * 128 + 16 * 256)), 8);
  const __m256i u = _mm256_madd_epi16(_mm256_maddubs_epi16(px, uCoefficients), ones);
  const __m256i v = _mm256_madd_epi16(_mm256_maddubs_epi16(px, vCoefficients), ones);
  // Pair sums: U into the even lanes, V into the odd ones.
  const __m256i uPair = _mm256_add_epi32(u, _mm256_srli_epi64(u, 32));
  const __m256i vPair = _mm256_add_epi32(v, _mm256_slli_epi64(v, 32));
  __m256i chroma = _mm256_blend_epi32(uPair, vPair, 0xAA);
  chroma = _mm256_add_epi32(_mm256_srai_epi32(chroma, 9), _mm256_set1_epi32(128));
  return _mm256_or_si256(y, _mm256_slli_epi32(chroma, 8));
}

// Sixteen pixels (64 bytes of BGRX) into 32 bytes of 4:2:2 in memory order.
KVX_AVX2_INLINE __m256i SixteenPixels(const uint8_t* bgrx) {
  const __m256i words = _mm256_packus_epi32(PixelWords(Load(bgrx)), PixelWords(Load(bgrx + 32)));
  return _mm256_permute4x64_epi64(words, 0xD8);
}

// Sixteen 4:2:2 pixels (32 bytes Y0 U Y1 V ...) into 64 bytes of B G R 0. Per 128-bit lane as
// in the SSE2 form: the luma terms 9535 (Y - 16) from a 16 x 16 -> 32-bit product, the chroma
// terms of each pair from one madd each, the reference's sums and arithmetic shifts in 32 bits.
// `y` holds Y - 16 and `uv` the pixel's chroma (U or V) - 128 in 16-bit lanes, pixels 0..7 in
// the low lane and 8..15 in the high one.
KVX_AVX2_INLINE void StoreSixteenPixels(__m256i y, __m256i uv, uint8_t* bgrx) {
  const __m256i k = _mm256_set1_epi16(9535);
  const __m256i lo = _mm256_mullo_epi16(y, k), hi = _mm256_mulhi_epi16(y, k);
  const __m256i luma0 = _mm256_unpacklo_epi16(lo, hi);  // pixels 0..3 of each lane
  const __m256i luma1 = _mm256_unpackhi_epi16(lo, hi);  // pixels 4..7 of each lane
  const __m256i cb = _mm256_madd_epi16(uv, _mm256_set1_epi32(16531));
  const __m256i cg =
      _mm256_madd_epi16(uv, _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(-6660) << 16) |
                                                                   (static_cast<uint32_t>(-3203) & 0xFFFF))));
  const __m256i cr = _mm256_madd_epi16(uv, _mm256_set1_epi32(13074 << 16));
  auto channel = [&](__m256i c) {
    const __m256i c0 = _mm256_shuffle_epi32(c, _MM_SHUFFLE(1, 1, 0, 0));
    const __m256i c1 = _mm256_shuffle_epi32(c, _MM_SHUFFLE(3, 3, 2, 2));
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(luma0, c0), 13),
                              _mm256_srai_epi32(_mm256_add_epi32(luma1, c1), 13));
  };
  // Saturating packs limit each value to 0..255: B, G and R of pixels 0..7 in each lane.
  const __m256i bg = _mm256_packus_epi16(channel(cb), channel(cg));  // B0..7 G0..7 per lane
  const __m256i r = _mm256_packus_epi16(channel(cr), _mm256_setzero_si256());
  const __m256i bgLow = _mm256_unpacklo_epi8(bg, _mm256_srli_si256(bg, 8));  // B G pairs
  const __m256i r0 = _mm256_unpacklo_epi8(r, _mm256_setzero_si256());
  const __m256i first = _mm256_unpacklo_epi16(bgLow, r0);   // pixels 0..3 | 8..11
  const __m256i second = _mm256_unpackhi_epi16(bgLow, r0);  // pixels 4..7 | 12..15
  Store(bgrx, _mm256_permute2x128_si256(first, second, 0x20));
  Store(bgrx + 32, _mm256_permute2x128_si256(first, second, 0x31));
}

KVX_AVX2_INLINE void StoreSixteenPixels(__m256i yuyv, uint8_t* bgrx) {
  const __m256i y = _mm256_sub_epi16(_mm256_and_si256(yuyv, _mm256_set1_epi16(0xFF)), _mm256_set1_epi16(16));
  const __m256i uv = _mm256_sub_epi16(_mm256_srli_epi16(yuyv, 8), _mm256_set1_epi16(128));
  StoreSixteenPixels(y, uv, bgrx);
}

// The chroma curve less 128 of the chroma bytes of sixteen 4:2:2 pixels (`yuyv`), in 16-bit
// lanes: trunc(255 (c - 128) / window) by the stretch's reciprocal, limited to -128..127.
KVX_AVX2_INLINE __m256i StretchedChroma(__m256i yuyv, __m256i multiplier, __m128i shift) {
  const __m256i n = _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_srli_epi16(yuyv, 8), _mm256_set1_epi16(128)),
                                       _mm256_set1_epi16(255));
  const __m256i q = _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_abs_epi16(n), multiplier), shift);
  return _mm256_max_epi16(_mm256_min_epi16(_mm256_sign_epi16(q, n), _mm256_set1_epi16(127)),
                          _mm256_set1_epi16(-128));
}

// 32 lumas through the curve: a byte shuffle of each sixteen-entry table from the first nibble to
// the last, each giving the entries of the lumas in its nibble and zero for the others (their
// index, moved by 0x70 with saturation, has its top bit set).
KVX_AVX2_INLINE __m256i LookUpLumas(__m256i lumas, const LumaLookup& luma) {
  __m256i index = _mm256_sub_epi8(lumas, _mm256_set1_epi8(static_cast<char>(16 * luma.firstNibble)));
  __m256i mapped = _mm256_setzero_si256();
  for (int32_t h = luma.firstNibble; h <= luma.lastNibble; ++h) {
    const __m256i table = _mm256_load_si256(reinterpret_cast<const __m256i*>(luma.tables[h]));
    mapped =
        _mm256_or_si256(mapped, _mm256_shuffle_epi8(table, _mm256_adds_epu8(index, _mm256_set1_epi8(0x70))));
    index = _mm256_sub_epi8(index, _mm256_set1_epi8(16));
  }
  return mapped;
}

KVX_AVX2_INLINE uint64_t CurvedWord(uint64_t w, const uint16_t* pairCurve) {
  return uint64_t{pairCurve[w & 0xFFFF]} | uint64_t{pairCurve[(w >> 16) & 0xFFFF]} << 16 |
         uint64_t{pairCurve[(w >> 32) & 0xFFFF]} << 32 | uint64_t{pairCurve[w >> 48]} << 48;
}

}  // namespace

void ConvertRowBgrx32ToYuyvAvx2(const uint8_t* bgrx, uint8_t* yuyv, int32_t pairs) {
  for (int32_t i = 0; i < pairs; i += 8, bgrx += 64, yuyv += 32) Store(yuyv, SixteenPixels(bgrx));
}

void ConvertRowBgrx32ToYuyvCountedAvx2(const uint8_t* bgrx, uint8_t* yuyv, int32_t pairs,
                                       uint32_t (*counts)[256]) {
  // The lumas of a stretch of the row are gathered into a small buffer as they are made, then
  // counted from it with byte loads into eight tables: fewer instructions a luma than taking
  // them out of the vector registers, and the counting runs beside the next stretch's vector work.
  constexpr int32_t kStretchPairs = 256;
  alignas(32) uint8_t lumas[2 * kStretchPairs];
  const __m256i gather = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                          0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
  for (int32_t start = 0; start < pairs; start += kStretchPairs) {
    const int32_t n = pairs - start < kStretchPairs ? pairs - start : kStretchPairs;
    for (int32_t i = 0; i < n; i += 8, bgrx += 64, yuyv += 32) {
      const __m256i words = SixteenPixels(bgrx);
      Store(yuyv, words);
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(words, gather), 0x08);
      _mm_store_si128(reinterpret_cast<__m128i*>(lumas + 2 * i), _mm256_castsi256_si128(packed));
    }
    for (int32_t k = 0; k < 2 * n; k += 8) {
      ++counts[0][lumas[k]];
      ++counts[1][lumas[k + 1]];
      ++counts[2][lumas[k + 2]];
      ++counts[3][lumas[k + 3]];
      ++counts[4][lumas[k + 4]];
      ++counts[5][lumas[k + 5]];
      ++counts[6][lumas[k + 6]];
      ++counts[7][lumas[k + 7]];
    }
  }
}

void ConvertRowYuyvToBgrx32Avx2(const uint8_t* yuyv, uint8_t* bgrx, int32_t pairs) {
  for (int32_t i = 0; i < pairs; i += 8, yuyv += 32, bgrx += 64) StoreSixteenPixels(Load(yuyv), bgrx);
}

void ConvertRowYuyvToBgrx32CurvedAvx2(const uint8_t* yuyv, uint8_t* bgrx, int32_t pairs,
                                      const uint16_t* pairCurve) {
  for (int32_t i = 0; i < pairs; i += 8, yuyv += 32, bgrx += 64) {
    uint64_t w[4];
    std::memcpy(w, yuyv, 32);
    const __m256i mapped = _mm256_set_epi64x(
        static_cast<int64_t>(CurvedWord(w[3], pairCurve)), static_cast<int64_t>(CurvedWord(w[2], pairCurve)),
        static_cast<int64_t>(CurvedWord(w[1], pairCurve)), static_cast<int64_t>(CurvedWord(w[0], pairCurve)));
    StoreSixteenPixels(mapped, bgrx);
  }
}

void ConvertRowYuyvToBgrx32StretchedAvx2(const uint8_t* yuyv, uint8_t* bgrx, int32_t pairs,
                                         const LumaLookup& luma, const ChromaStretch& stretch) {
  const __m256i multiplier = _mm256_set1_epi16(static_cast<int16_t>(stretch.multiplier));
  const __m128i shift = _mm_cvtsi32_si128(stretch.shift);
  const __m256i lowByte = _mm256_set1_epi16(0xFF);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i sixteen = _mm256_set1_epi16(16);
  // Sixteen pairs a step: the lumas of both halves packed into one register for the lookup (the
  // packing and the unpacking after it keep each lane's pixels together). A last block of eight
  // pairs looks its lumas up twice and keeps one half.
  for (int32_t i = 0; i < pairs; i += 16, yuyv += 64, bgrx += 128) {
    const bool two = i + 16 <= pairs;
    const __m256i v0 = Load(yuyv);
    const __m256i v1 = two ? Load(yuyv + 32) : v0;
    const __m256i mapped =
        LookUpLumas(_mm256_packus_epi16(_mm256_and_si256(v0, lowByte), _mm256_and_si256(v1, lowByte)), luma);
    StoreSixteenPixels(_mm256_sub_epi16(_mm256_unpacklo_epi8(mapped, zero), sixteen),
                       StretchedChroma(v0, multiplier, shift), bgrx);
    if (two)
      StoreSixteenPixels(_mm256_sub_epi16(_mm256_unpackhi_epi8(mapped, zero), sixteen),
                         StretchedChroma(v1, multiplier, shift), bgrx + 64);
  }
}

#endif

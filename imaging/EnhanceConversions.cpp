// Integer fixed-point conversions; every shift of a signed value is arithmetic.
#include "imaging/EnhanceConversions.h"

// Evaluated at compile time, so the tables need no start-up step and are only ever read.
constexpr YuvToRgbTables kYuvToRgb = BuildYuvToRgbTables();

namespace {

inline uint8_t Limit(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// (v raised to 0) >> 10, lowered to 255.
inline int32_t Fixed10(int32_t v) {
  // Negative sums are caught before the shift; the upper limit is tested after it, on the final
  // 8-bit scale.
  v = v < 0 ? 0 : v >> 10;
  return v > 255 ? 255 : v;
}

}  // namespace

void ConvertRowBgrx32ToYuyvScalar(const uint8_t* s, uint8_t* d, int32_t pairs) {
  for (int32_t i = 0; i < pairs; ++i, s += 8, d += 4) {
    // Sums over the two pixels, so the shift by 9 below is a division by 256 and an average in
    // one. Each set of chroma weights adds up to 0, which gives grey exactly 128. A pure blue pair
    // has b = 510 and U = (57120 >> 9) + 128 = 239; the lowest result is 16, so the casts cannot
    // wrap.
    const int32_t b = s[0] + s[4], g = s[1] + s[5], r = s[2] + s[6];
    d[0] = LumaOfBgrx(s);
    d[1] = static_cast<uint8_t>(((112 * b - 74 * g - 38 * r) >> 9) + 128);
    d[2] = LumaOfBgrx(s + 4);
    d[3] = static_cast<uint8_t>(((112 * r - 94 * g - 18 * b) >> 9) + 128);
  }
}

void ConvertRowYuyvToBgrx32Scalar(const uint8_t* s, uint8_t* d, int32_t pairs) {
  const YuvToRgbTables& t = kYuvToRgb;
  for (int32_t i = 0; i < pairs; ++i, s += 4, d += 8) {
    // Both pixels share one U and one V, so their contributions are looked up once per pair. The
    // two green terms are added here because both are subtracted from the luma below.
    const int32_t ub = t.tub[s[1]], uvg = t.tug[s[1]] + t.tvg[s[3]], vr = t.tvr[s[3]];
    for (int k = 0; k < 2; ++k) {
      const int32_t luma = t.ty[s[2 * k]];
      uint8_t* p = d + 4 * k;
      // The table entries carry 13 fraction bits. Strong chroma on very dark or bright luma can
      // leave 0 to 255, so the limit is needed after the shift.
      p[0] = Limit((luma + ub) >> 13);
      p[1] = Limit((luma - uvg) >> 13);
      p[2] = Limit((luma + vr) >> 13);
      // The fourth byte is written as 0, whatever the frame held there before.
      p[3] = 0;
    }
  }
}

void ConvertRowYuyvToBgrx32CurvedScalar(const uint8_t* yuyv, uint8_t* bgrx, int32_t pairs,
                                        const uint16_t* pairCurve) {
  for (int32_t i = 0; i < pairs; ++i, yuyv += 4, bgrx += 8) {
    uint8_t mapped[4];
    for (int k = 0; k < 4; k += 2) {
      // The index is luma in the low byte and chroma in the high one: luma 100 with chroma 128
      // reads entry 32868. The first round maps U and the second V, both through the same chroma
      // curve.
      const uint16_t w = pairCurve[yuyv[k] | (yuyv[k + 1] << 8)];
      mapped[k] = static_cast<uint8_t>(w);
      mapped[k + 1] = static_cast<uint8_t>(w >> 8);
    }
    ConvertRowYuyvToBgrx32Scalar(mapped, bgrx, 1);
  }
}

// Successive lumas rotate through four count sets: pair 0 uses sets 0 and 1, pair 1 uses 2 and 3,
// pair 2 starts over. The caller must supply at least four cleared sets and add them up
// afterwards.
void CountPairLumas(const uint8_t* yuyv, int32_t pairs, uint32_t (*counts)[256]) {
  for (int32_t i = 0; i < pairs; ++i, yuyv += 4) {
    ++counts[(2 * i) % 4][yuyv[0]];
    ++counts[(2 * i + 1) % 4][yuyv[2]];
  }
}

void ConvertRowBgrx32ToYuyvCountedScalar(const uint8_t* bgrx, uint8_t* yuyv, int32_t pairs,
                                         uint32_t (*counts)[256]) {
  // The counts are taken from the bytes just written, so the histogram matches the work image
  // exactly.
  ConvertRowBgrx32ToYuyvScalar(bgrx, yuyv, pairs);
  CountPairLumas(yuyv, pairs, counts);
}

void ConvertRowYuyvToBgrx32StretchedScalar(const uint8_t* yuyv, uint8_t* bgrx, int32_t pairs,
                                           const LumaLookup& luma, const ChromaStretch& stretch) {
  for (int32_t i = 0; i < pairs; ++i, yuyv += 4, bgrx += 8) {
    // The high four bits of the luma choose one of sixteen small tables and the low four the
    // entry: 100 is 0x64, so table 6, entry 4. Chroma is computed instead of looked up.
    const uint8_t mapped[4] = {luma.tables[yuyv[0] >> 4][yuyv[0] & 15], StretchChroma(stretch, yuyv[1]),
                               luma.tables[yuyv[2] >> 4][yuyv[2] & 15], StretchChroma(stretch, yuyv[3])};
    ConvertRowYuyvToBgrx32Scalar(mapped, bgrx, 1);
  }
}

namespace {

// Whole blocks through the set's row, the remaining pairs of each row through the reference.
template <typename Row, typename... Extra>
void ConvertRows(Row fast, Row scalar, int32_t block, int32_t inPairBytes, int32_t outPairBytes,
                 const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride, int32_t width,
                 int32_t height, const Extra&... extra) {
  const int32_t pairs = width / 2;
  // With width 71 and blocks of 16 pairs there are 35 pairs: 32 go through the fast row and 3
  // through the scalar one. The last column of an odd width belongs to no pair and is not written.
  const int32_t whole = pairs - pairs % block;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = src + srcStride * y;
    uint8_t* d = dst + dstStride * y;
    // The fast row is only given a non-zero multiple of its block size.
    if (whole > 0) fast(s, d, whole, extra...);
    if (whole < pairs)
      scalar(s + static_cast<ptrdiff_t>(whole) * inPairBytes,
             d + static_cast<ptrdiff_t>(whole) * outPairBytes, pairs - whole, extra...);
  }
}

// Serves the overloads that take no kernel set; the set is looked up again on every call, unlike
// the engine's, which is kept.
const EnhanceKernelSet& CurrentKernels() { return *EnhanceKernelsFor(CurrentCpuFeatures()); }

}  // namespace

void ConvertBgrx32ToYuyv(const EnhanceKernelSet& kernels, const uint8_t* bgrx, ptrdiff_t bgrxStride,
                         uint8_t* yuyv, ptrdiff_t yuvStride, int32_t width, int32_t height) {
  // 8 and 4 are the bytes of one pixel pair in the 32-bit and the packed layout; the opposite
  // direction swaps them.
  ConvertRows(kernels.bgrxToYuyv, ConvertRowBgrx32ToYuyvScalar, kernels.blockPairs, 8, 4, bgrx, bgrxStride,
              yuyv, yuvStride, width, height);
}

void ConvertYuyvToBgrx32(const EnhanceKernelSet& kernels, const uint8_t* yuyv, ptrdiff_t yuvStride,
                         uint8_t* bgrx, ptrdiff_t bgrxStride, int32_t width, int32_t height) {
  ConvertRows(kernels.yuyvToBgrx, ConvertRowYuyvToBgrx32Scalar, kernels.blockPairs, 4, 8, yuyv, yuvStride,
              bgrx, bgrxStride, width, height);
}

void ConvertYuyvToBgrx32Curved(const EnhanceKernelSet& kernels, const uint8_t* yuyv, ptrdiff_t yuvStride,
                               uint8_t* bgrx, ptrdiff_t bgrxStride, int32_t width, int32_t height,
                               const uint16_t* pairCurve) {
  ConvertRows(kernels.yuyvToBgrxCurved, ConvertRowYuyvToBgrx32CurvedScalar, kernels.blockPairs, 4, 8, yuyv,
              yuvStride, bgrx, bgrxStride, width, height, pairCurve);
}

void ConvertYuyvToBgrx32Stretched(const EnhanceKernelSet& kernels, const uint8_t* yuyv, ptrdiff_t yuvStride,
                                  uint8_t* bgrx, ptrdiff_t bgrxStride, int32_t width, int32_t height,
                                  const LumaLookup& luma, const ChromaStretch& stretch) {
  // A set may lack this row. The scalar row then stands in for it with a block of 1, so that it
  // handles every pair and no remainder is left.
  const bool fast = kernels.yuyvToBgrxStretched != nullptr;
  ConvertRows(fast ? kernels.yuyvToBgrxStretched : ConvertRowYuyvToBgrx32StretchedScalar,
              ConvertRowYuyvToBgrx32StretchedScalar, fast ? kernels.blockPairs : 1, 4, 8, yuyv, yuvStride,
              bgrx, bgrxStride, width, height, luma, stretch);
}

void ConvertBgrx32ToYuyv(const uint8_t* bgrx, ptrdiff_t bgrxStride, uint8_t* yuyv, ptrdiff_t yuvStride,
                         int32_t width, int32_t height) {
  ConvertBgrx32ToYuyv(CurrentKernels(), bgrx, bgrxStride, yuyv, yuvStride, width, height);
}

void ConvertYuyvToBgrx32(const uint8_t* yuyv, ptrdiff_t yuvStride, uint8_t* bgrx, ptrdiff_t bgrxStride,
                         int32_t width, int32_t height) {
  ConvertYuyvToBgrx32(CurrentKernels(), yuyv, yuvStride, bgrx, bgrxStride, width, height);
}

void ConvertYuyvToBgrx32Curved(const uint8_t* yuyv, ptrdiff_t yuvStride, uint8_t* bgrx, ptrdiff_t bgrxStride,
                               int32_t width, int32_t height, const uint16_t* pairCurve) {
  ConvertYuyvToBgrx32Curved(CurrentKernels(), yuyv, yuvStride, bgrx, bgrxStride, width, height, pairCurve);
}

void ConvertBgr24ToYuyv(const uint8_t* bgr, ptrdiff_t bgrStride, uint8_t* yuyv, ptrdiff_t yuvStride,
                        int32_t width, int32_t height) {
  const int32_t pairs = width / 2;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = bgr + bgrStride * y;
    uint8_t* d = yuyv + yuvStride * y;
    for (int32_t i = 0; i < pairs; ++i, s += 6, d += 4) {
      int32_t u = 0, v = 0;
      for (int k = 0; k < 2; ++k) {
        const int32_t b = s[3 * k], g = s[3 * k + 1], r = s[3 * k + 2];
        // 131072 is 128 * 1024, the neutral level at this scale. Each pixel's chroma is limited
        // first and the two are averaged afterwards. It spans 0 to 255, where the 32-bit
        // conversion gives 16 to 239, so the two kinds of work image are not interchangeable.
        u += Fixed10(512 * b - 173 * r - 339 * g + 131072);
        v += Fixed10(512 * r - 429 * g - 83 * b + 131072);
      }
      d[0] = LumaOfBgr24(s);
      d[1] = static_cast<uint8_t>(u >> 1);
      d[2] = LumaOfBgr24(s + 3);
      d[3] = static_cast<uint8_t>(v >> 1);
    }
  }
}

void ConvertYuyvToBgr24(const uint8_t* yuyv, ptrdiff_t yuvStride, uint8_t* bgr, ptrdiff_t bgrStride,
                        int32_t width, int32_t height) {
  const int32_t pairs = width / 2;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = yuyv + yuvStride * y;
    uint8_t* d = bgr + bgrStride * y;
    for (int32_t i = 0; i < pairs; ++i, s += 4, d += 6) {
      // Centred on zero, so neutral chroma returns the luma in all three channels. For luma 100
      // and V 138, red is (102400 + 14360) >> 10 = 114, green is (102400 - 7310) >> 10 = 92, and
      // blue stays 100 if U is 128.
      const int32_t u = s[1] - 128, v = s[3] - 128;
      for (int k = 0; k < 2; ++k) {
        const int32_t luma = s[2 * k] * 1024;
        uint8_t* p = d + 3 * k;
        p[0] = static_cast<uint8_t>(Fixed10(luma + 1815 * u));
        p[1] = static_cast<uint8_t>(Fixed10(luma - 352 * u - 731 * v));
        p[2] = static_cast<uint8_t>(Fixed10(luma + 1436 * v));
      }
    }
  }
}

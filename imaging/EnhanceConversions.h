// The conversions between the frame formats of the enhancement engine and its packed 4:2:2
// work image (Y0 U Y1 V per pixel pair). Stateless apart from the read-only YUV-to-RGB tables;
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/EnhanceKernels.h"

// BT.601 studio-range YUV-to-RGB factors scaled by 8192.
struct YuvToRgbTables {
  int32_t ty[256];   // 9535 (i - 16)
  int32_t tub[256];  // 16531 (i - 128)
  int32_t tug[256];  // 3203 (i - 128)
  int32_t tvg[256];  // 6660 (i - 128)
  int32_t tvr[256];  // 13074 (i - 128)
};

constexpr YuvToRgbTables BuildYuvToRgbTables() {
  YuvToRgbTables t{};
  for (int32_t i = 0; i < 256; ++i) {
    t.ty[i] = 9535 * (i - 16);
    t.tub[i] = 16531 * (i - 128);
    t.tug[i] = 3203 * (i - 128);
    t.tvg[i] = 6660 * (i - 128);
    t.tvr[i] = 13074 * (i - 128);
  }
  return t;
}

// Filled at compile time: every engine reads the same values and nothing ever writes them.
extern const YuvToRgbTables kYuvToRgb;

// Each converts `height` rows with `kernels`. The 4:2:2 side has rows `yuvStride` bytes apart
// and width / 2 pairs per row; for an odd width the last pixel of a frame row is not converted
// (see AutoEnhance.h for what the engine does with it).
void ConvertBgrx32ToYuyv(const EnhanceKernelSet& kernels, const uint8_t* bgrx, ptrdiff_t bgrxStride,
                         uint8_t* yuyv, ptrdiff_t yuvStride, int32_t width, int32_t height);
void ConvertYuyvToBgrx32(const EnhanceKernelSet& kernels, const uint8_t* yuyv, ptrdiff_t yuvStride,
                         uint8_t* bgrx, ptrdiff_t bgrxStride, int32_t width, int32_t height);
// The same after mapping each (luma, chroma) word of the 4:2:2 side through `pairCurve` (65536
// words); the 4:2:2 side is only read.
void ConvertYuyvToBgrx32Curved(const EnhanceKernelSet& kernels, const uint8_t* yuyv, ptrdiff_t yuvStride,
                               uint8_t* bgrx, ptrdiff_t bgrxStride, int32_t width, int32_t height,
                               const uint16_t* pairCurve);
// The same through the luma lookup and the chroma stretch (the scalar row where the set has none).
void ConvertYuyvToBgrx32Stretched(const EnhanceKernelSet& kernels, const uint8_t* yuyv, ptrdiff_t yuvStride,
                                  uint8_t* bgrx, ptrdiff_t bgrxStride, int32_t width, int32_t height,
                                  const LumaLookup& luma, const ChromaStretch& stretch);
// The 32-bit conversions with the set of the current CPU features.
void ConvertBgrx32ToYuyv(const uint8_t* bgrx, ptrdiff_t bgrxStride, uint8_t* yuyv, ptrdiff_t yuvStride,
                         int32_t width, int32_t height);
void ConvertYuyvToBgrx32(const uint8_t* yuyv, ptrdiff_t yuvStride, uint8_t* bgrx, ptrdiff_t bgrxStride,
                         int32_t width, int32_t height);
void ConvertYuyvToBgrx32Curved(const uint8_t* yuyv, ptrdiff_t yuvStride, uint8_t* bgrx, ptrdiff_t bgrxStride,
                               int32_t width, int32_t height, const uint16_t* pairCurve);
// 24-bit frames have only the scalar form.
void ConvertBgr24ToYuyv(const uint8_t* bgr, ptrdiff_t bgrStride, uint8_t* yuyv, ptrdiff_t yuvStride,
                        int32_t width, int32_t height);
void ConvertYuyvToBgr24(const uint8_t* yuyv, ptrdiff_t yuvStride, uint8_t* bgr, ptrdiff_t bgrStride,
                        int32_t width, int32_t height);

// One row of `pairs` pixel pairs: the scalar reference, and the SSE2 and AVX2 forms for a
// multiple of kConvertSse2Pairs and kConvertAvx2Pairs pairs (x86 only). The kernel sets and the
// frame functions above join them.
void ConvertRowBgrx32ToYuyvScalar(const uint8_t* bgrx, uint8_t* yuyv, int32_t pairs);
// Adds the two lumas of each of `pairs` 4:2:2 pairs to the first four partial tables, in turn.
void CountPairLumas(const uint8_t* yuyv, int32_t pairs, uint32_t (*counts)[256]);
void ConvertRowBgrx32ToYuyvCountedScalar(const uint8_t* bgrx, uint8_t* yuyv, int32_t pairs,
                                         uint32_t (*counts)[256]);
void ConvertRowYuyvToBgrx32Scalar(const uint8_t* yuyv, uint8_t* bgrx, int32_t pairs);
void ConvertRowYuyvToBgrx32CurvedScalar(const uint8_t* yuyv, uint8_t* bgrx, int32_t pairs,
                                        const uint16_t* pairCurve);
void ConvertRowYuyvToBgrx32StretchedScalar(const uint8_t* yuyv, uint8_t* bgrx, int32_t pairs,
                                           const LumaLookup& luma, const ChromaStretch& stretch);
#if defined(__x86_64__) || defined(__i386__)
#define KVX_CONVERT_SSE2 1
inline constexpr int32_t kConvertSse2Pairs = 4;
void ConvertRowBgrx32ToYuyvSse2(const uint8_t* bgrx, uint8_t* yuyv, int32_t pairs);
void ConvertRowYuyvToBgrx32Sse2(const uint8_t* yuyv, uint8_t* bgrx, int32_t pairs);
void ConvertRowYuyvToBgrx32CurvedSse2(const uint8_t* yuyv, uint8_t* bgrx, int32_t pairs,
                                      const uint16_t* pairCurve);
// The AVX2 forms (EnhanceConversionsAvx2.cpp).
inline constexpr int32_t kConvertAvx2Pairs = 8;
void ConvertRowBgrx32ToYuyvAvx2(const uint8_t* bgrx, uint8_t* yuyv, int32_t pairs);
void ConvertRowBgrx32ToYuyvCountedAvx2(const uint8_t* bgrx, uint8_t* yuyv, int32_t pairs,
                                       uint32_t (*counts)[256]);
void ConvertRowYuyvToBgrx32Avx2(const uint8_t* yuyv, uint8_t* bgrx, int32_t pairs);
void ConvertRowYuyvToBgrx32CurvedAvx2(const uint8_t* yuyv, uint8_t* bgrx, int32_t pairs,
                                      const uint16_t* pairCurve);
void ConvertRowYuyvToBgrx32StretchedAvx2(const uint8_t* yuyv, uint8_t* bgrx, int32_t pairs,
                                         const LumaLookup& luma, const ChromaStretch& stretch);
#else
#define KVX_CONVERT_SSE2 0
#endif

// The luma of one pixel as the two forward conversions compute it.
inline uint8_t LumaOfBgrx(const uint8_t* p) {
  return static_cast<uint8_t>(((66 * p[2] + 129 * p[1] + 25 * p[0]) >> 8) + 16);
}
inline uint8_t LumaOfBgr24(const uint8_t* p) {
  return static_cast<uint8_t>((306 * p[2] + 601 * p[1] + 117 * p[0]) >> 10);
}

// Integer fixed-point conversions; every shift of a signed value is arithmetic.
#include "imaging/EnhanceConversions.h"

constexpr YuvToRgbTables kYuvToRgb = BuildYuvToRgbTables();

namespace {

inline uint8_t Limit(int32_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// (v raised to 0) >> 10, lowered to 255.
inline int32_t Fixed10(int32_t v) {
  v = v < 0 ? 0 : v >> 10;
  return v > 255 ? 255 : v;
}

}  // namespace

void ConvertBgrx32ToYuyv(const uint8_t* bgrx, ptrdiff_t bgrxStride, uint8_t* yuyv,
                         ptrdiff_t yuvStride, int32_t width, int32_t height) {
  const int32_t pairs = width / 2;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = bgrx + bgrxStride * y;
    uint8_t* d = yuyv + yuvStride * y;
    for (int32_t i = 0; i < pairs; ++i, s += 8, d += 4) {
      const int32_t b = s[0] + s[4], g = s[1] + s[5], r = s[2] + s[6];
      d[0] = LumaOfBgrx(s);
      d[1] = static_cast<uint8_t>(((112 * b - 74 * g - 38 * r) >> 9) + 128);
      d[2] = LumaOfBgrx(s + 4);
      d[3] = static_cast<uint8_t>(((112 * r - 94 * g - 18 * b) >> 9) + 128);
    }
  }
}

void ConvertYuyvToBgrx32(const uint8_t* yuyv, ptrdiff_t yuvStride, uint8_t* bgrx,
                         ptrdiff_t bgrxStride, int32_t width, int32_t height) {
  const YuvToRgbTables& t = kYuvToRgb;
  const int32_t pairs = width / 2;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = yuyv + yuvStride * y;
    uint8_t* d = bgrx + bgrxStride * y;
    for (int32_t i = 0; i < pairs; ++i, s += 4, d += 8) {
      const int32_t ub = t.tub[s[1]], uvg = t.tug[s[1]] + t.tvg[s[3]], vr = t.tvr[s[3]];
      for (int k = 0; k < 2; ++k) {
        const int32_t luma = t.ty[s[2 * k]];
        uint8_t* p = d + 4 * k;
        p[0] = Limit((luma + ub) >> 13);
        p[1] = Limit((luma - uvg) >> 13);
        p[2] = Limit((luma + vr) >> 13);
        p[3] = 0;
      }
    }
  }
}

void ConvertBgr24ToYuyv(const uint8_t* bgr, ptrdiff_t bgrStride, uint8_t* yuyv,
                        ptrdiff_t yuvStride, int32_t width, int32_t height) {
  const int32_t pairs = width / 2;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = bgr + bgrStride * y;
    uint8_t* d = yuyv + yuvStride * y;
    for (int32_t i = 0; i < pairs; ++i, s += 6, d += 4) {
      int32_t u = 0, v = 0;
      for (int k = 0; k < 2; ++k) {
        const int32_t b = s[3 * k], g = s[3 * k + 1], r = s[3 * k + 2];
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

void ConvertYuyvToBgr24(const uint8_t* yuyv, ptrdiff_t yuvStride, uint8_t* bgr,
                        ptrdiff_t bgrStride, int32_t width, int32_t height) {
  const int32_t pairs = width / 2;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = yuyv + yuvStride * y;
    uint8_t* d = bgr + bgrStride * y;
    for (int32_t i = 0; i < pairs; ++i, s += 4, d += 6) {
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

// The reference picture of the capture tests and its encodings in every raw format the
// proxy converts, written from each format's own definition (byte orders, planes, chroma
// siting), and the check of a converted picture: bottom-up B,G,R rows against the reference.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "components/nimbrel/PixelFormats.h"

namespace capture_pictures {

// 40 rows: two full bands of 16 and a short one.
inline constexpr int kW = 64;
inline constexpr int kH = 40;

struct Rgb {
  int r, g, b;
};

// Four blocks of one colour each, their edges on even rows and columns so that 4:2:0 chroma
// is exact.
inline Rgb Reference(int x, int y) {
  if (y < kH / 2) return x < kW / 2 ? Rgb{220, 30, 30} : Rgb{30, 200, 40};
  return x < kW / 2 ? Rgb{40, 40, 210} : Rgb{200, 200, 60};
}

// BT.601, studio range, as webcams' YUV is.
inline int Clamp(double v) { return static_cast<int>(std::lround(std::fmin(255.0, std::fmax(0.0, v)))); }
inline int LumaOf(Rgb c) { return Clamp(16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255); }
inline int CbOf(Rgb c) { return Clamp(128 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255); }
inline int CrOf(Rgb c) { return Clamp(128 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255); }

// The picture in a packed RGB format whose bytes, in order, are the letters of `order`
// (R, G, B, and A or X for a fourth), rows `stride` bytes apart.
inline std::vector<uint8_t> PackedRgb(const std::string& order, uint32_t stride) {
  std::vector<uint8_t> f(static_cast<size_t>(stride) * kH, 0);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const Rgb c = Reference(x, y);
      uint8_t* p = &f[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * order.size()];
      for (size_t i = 0; i < order.size(); ++i) {
        p[i] = static_cast<uint8_t>(order[i] == 'R'   ? c.r
                                    : order[i] == 'G' ? c.g
                                    : order[i] == 'B' ? c.b
                                                      : 0xFF);
      }
    }
  }
  return f;
}

inline std::vector<uint8_t> Rgb565(uint32_t stride) {
  std::vector<uint8_t> f(static_cast<size_t>(stride) * kH, 0);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const Rgb c = Reference(x, y);
      const uint16_t v = static_cast<uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
      f[static_cast<size_t>(y) * stride + x * 2] = static_cast<uint8_t>(v & 0xFF);  // little-endian
      f[static_cast<size_t>(y) * stride + x * 2 + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
  return f;
}

// Full-range luma only.
inline std::vector<uint8_t> Grey(uint32_t stride) {
  std::vector<uint8_t> f(static_cast<size_t>(stride) * kH, 0);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const Rgb c = Reference(x, y);
      f[static_cast<size_t>(y) * stride + x] =
          static_cast<uint8_t>(Clamp(0.299 * c.r + 0.587 * c.g + 0.114 * c.b));
    }
  }
  return f;
}

// 4:2:2 packed: `order` is the four bytes of a pixel pair, e.g. "YUYV" or "UYVY".
inline std::vector<uint8_t> Packed422(const std::string& order, uint32_t stride) {
  std::vector<uint8_t> f(static_cast<size_t>(stride) * kH, 0);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; x += 2) {
      const Rgb c = Reference(x, y);
      uint8_t* p = &f[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 2];
      int luma = 0;
      for (int i = 0; i < 4; ++i) {
        const char k = order[static_cast<size_t>(i)];
        p[i] = static_cast<uint8_t>(k == 'Y'   ? LumaOf(Reference(x + luma++, y))
                                    : k == 'U' ? CbOf(c)
                                               : CrOf(c));
      }
    }
  }
  return f;
}

// 4:2:0: the luma plane, then `chroma`: "UV" / "VU" interleaved (NV12, NV21) or "U,V" / "V,U"
// as two planes (I420, YV12). Chroma rows are half the luma stride.
inline std::vector<uint8_t> Yuv420(const std::string& chroma, uint32_t stride) {
  const size_t luma = static_cast<size_t>(stride) * kH;
  std::vector<uint8_t> f(luma * 3 / 2, 0);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x)
      f[static_cast<size_t>(y) * stride + x] = static_cast<uint8_t>(LumaOf(Reference(x, y)));
  }
  const bool interleaved = chroma.size() == 2;
  const size_t plane = static_cast<size_t>(stride / 2) * (kH / 2);
  for (int y = 0; y < kH / 2; ++y) {
    for (int x = 0; x < kW / 2; ++x) {
      const Rgb c = Reference(2 * x, 2 * y);
      const uint8_t u = static_cast<uint8_t>(CbOf(c));
      const uint8_t v = static_cast<uint8_t>(CrOf(c));
      const bool uFirst = chroma[0] == 'U';
      if (interleaved) {
        uint8_t* p = &f[luma + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 2];
        p[0] = uFirst ? u : v;
        p[1] = uFirst ? v : u;
      } else {
        const size_t at = luma + static_cast<size_t>(y) * (stride / 2) + x;
        f[at] = uFirst ? u : v;
        f[at + plane] = uFirst ? v : u;
      }
    }
  }
  return f;
}

inline std::vector<uint8_t> Encode(uint32_t fourcc, uint32_t stride) {
  switch (fourcc) {
    case V4L2_PIX_FMT_BGR24:
      return PackedRgb("BGR", stride);
    case V4L2_PIX_FMT_RGB24:
      return PackedRgb("RGB", stride);
    case V4L2_PIX_FMT_XBGR32:
      return PackedRgb("BGRX", stride);
    case V4L2_PIX_FMT_ABGR32:
      return PackedRgb("BGRA", stride);
    case V4L2_PIX_FMT_BGR32:
      return PackedRgb("BGRX", stride);
    case V4L2_PIX_FMT_XRGB32:
      return PackedRgb("XRGB", stride);
    case V4L2_PIX_FMT_ARGB32:
      return PackedRgb("ARGB", stride);
    case V4L2_PIX_FMT_RGB32:
      return PackedRgb("XRGB", stride);
    case V4L2_PIX_FMT_RGBX32:
      return PackedRgb("RGBX", stride);
    case V4L2_PIX_FMT_RGBA32:
      return PackedRgb("RGBA", stride);
    case V4L2_PIX_FMT_BGRX32:
      return PackedRgb("XBGR", stride);
    case V4L2_PIX_FMT_BGRA32:
      return PackedRgb("ABGR", stride);
    case V4L2_PIX_FMT_RGB565:
      return Rgb565(stride);
    case V4L2_PIX_FMT_GREY:
      return Grey(stride);
    case V4L2_PIX_FMT_YUYV:
      return Packed422("YUYV", stride);
    case V4L2_PIX_FMT_UYVY:
      return Packed422("UYVY", stride);
    case V4L2_PIX_FMT_NV12:
      return Yuv420("UV", stride);
    case V4L2_PIX_FMT_NV21:
      return Yuv420("VU", stride);
    case V4L2_PIX_FMT_YUV420:
      return Yuv420("U,V", stride);
    case V4L2_PIX_FMT_YVU420:
      return Yuv420("V,U", stride);
    default:
      return {};
  }
}

// The largest difference of any channel between `bgr` (kW x kH bottom-up B,G,R rows) and the
// reference (its grey version when `grey`), and where it is.
inline int WorstDifference(const uint8_t* bgr, bool grey, int* worstX, int* worstY) {
  int worst = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      Rgb want = Reference(x, y);
      if (grey) {
        const int luma = Clamp(0.299 * want.r + 0.587 * want.g + 0.114 * want.b);
        want = {luma, luma, luma};
      }
      const uint8_t* p = &bgr[(static_cast<size_t>(kH - 1 - y) * kW + x) * 3];  // stored bottom row first
      const int d = std::max({std::abs(p[0] - want.b), std::abs(p[1] - want.g), std::abs(p[2] - want.r)});
      if (d > worst) {
        worst = d;
        *worstX = x;
        *worstY = y;
      }
    }
  }
  return worst;
}

struct FormatCase {
  const char* name;
  uint32_t fourcc;
  uint32_t bytesPerPixel;  // of the first plane
  uint32_t padding;        // bytes after each stored row
  int tolerance;
  bool grey;
};

inline const FormatCase kFormatCases[] = {
    {"BGR24", V4L2_PIX_FMT_BGR24, 3, 0, 0, false},
    {"BGR24PaddedRows", V4L2_PIX_FMT_BGR24, 3, 4, 0, false},
    {"RGB24", V4L2_PIX_FMT_RGB24, 3, 0, 0, false},
    {"XBGR32", V4L2_PIX_FMT_XBGR32, 4, 0, 0, false},
    {"ABGR32", V4L2_PIX_FMT_ABGR32, 4, 0, 0, false},
    {"BGR32", V4L2_PIX_FMT_BGR32, 4, 0, 0, false},
    {"XRGB32", V4L2_PIX_FMT_XRGB32, 4, 0, 0, false},
    {"ARGB32", V4L2_PIX_FMT_ARGB32, 4, 0, 0, false},
    {"RGB32", V4L2_PIX_FMT_RGB32, 4, 0, 0, false},
    {"RGBX32", V4L2_PIX_FMT_RGBX32, 4, 0, 0, false},
    {"RGBA32PaddedRows", V4L2_PIX_FMT_RGBA32, 4, 16, 0, false},
    {"BGRX32", V4L2_PIX_FMT_BGRX32, 4, 0, 0, false},
    {"BGRA32", V4L2_PIX_FMT_BGRA32, 4, 0, 0, false},
    {"RGB565", V4L2_PIX_FMT_RGB565, 2, 0, 8, false},
    {"GREY", V4L2_PIX_FMT_GREY, 1, 0, 1, true},
    {"YUYV", V4L2_PIX_FMT_YUYV, 2, 0, 6, false},
    {"YUYVPaddedRows", V4L2_PIX_FMT_YUYV, 2, 8, 6, false},
    {"UYVY", V4L2_PIX_FMT_UYVY, 2, 0, 6, false},
    {"NV12", V4L2_PIX_FMT_NV12, 1, 0, 6, false},
    {"NV21", V4L2_PIX_FMT_NV21, 1, 0, 6, false},
    {"YU12", V4L2_PIX_FMT_YUV420, 1, 0, 6, false},
    {"YU12PaddedRows", V4L2_PIX_FMT_YUV420, 1, 16, 6, false},
    {"YV12", V4L2_PIX_FMT_YVU420, 1, 0, 6, false},
};

inline std::string CaseName(const FormatCase& c) { return c.name; }

}  // namespace capture_pictures

// The conversions between the frame formats of the enhancement engine and its packed 4:2:2
// work image (Y0 U Y1 V per pixel pair). Stateless apart from the read-only YUV-to-RGB tables;
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Each converts `height` rows. The 4:2:2 side has rows `yuvStride` bytes apart and width / 2
// pairs per row; for an odd width the last pixel of a frame row is not converted (see
// AutoEnhance.h for what the engine does with it).
void ConvertBgrx32ToYuyv(const uint8_t* bgrx, ptrdiff_t bgrxStride, uint8_t* yuyv,
                         ptrdiff_t yuvStride, int32_t width, int32_t height);
void ConvertYuyvToBgrx32(const uint8_t* yuyv, ptrdiff_t yuvStride, uint8_t* bgrx,
                         ptrdiff_t bgrxStride, int32_t width, int32_t height);
void ConvertBgr24ToYuyv(const uint8_t* bgr, ptrdiff_t bgrStride, uint8_t* yuyv,
                        ptrdiff_t yuvStride, int32_t width, int32_t height);
void ConvertYuyvToBgr24(const uint8_t* yuyv, ptrdiff_t yuvStride, uint8_t* bgr,
                        ptrdiff_t bgrStride, int32_t width, int32_t height);

// The luma of one pixel as the two forward conversions compute it.
inline uint8_t LumaOfBgrx(const uint8_t* p) {
  return static_cast<uint8_t>(((66 * p[2] + 129 * p[1] + 25 * p[0]) >> 8) + 16);
}
inline uint8_t LumaOfBgr24(const uint8_t* p) {
  return static_cast<uint8_t>((306 * p[2] + 601 * p[1] + 117 * p[0]) >> 10);
}

// The capture formats the proxy converts, named by their V4L2 four-character codes. On Linux
// they come from the kernel's header, and the list below is checked against it at compile
// time; elsewhere the list defines them (a code is its four characters in memory order).
#pragma once

#include <cstdint>

inline constexpr uint32_t NimbrelFourCc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

// X(name, four characters) for every V4L2_PIX_FMT_<name> the proxy uses.
#define NIMBREL_PIXEL_FORMATS(X) \
  X(BGR24, 'B', 'G', 'R', '3')   \
  X(RGB24, 'R', 'G', 'B', '3')   \
  X(XBGR32, 'X', 'R', '2', '4')  \
  X(ABGR32, 'A', 'R', '2', '4')  \
  X(BGR32, 'B', 'G', 'R', '4')   \
  X(XRGB32, 'B', 'X', '2', '4')  \
  X(ARGB32, 'B', 'A', '2', '4')  \
  X(RGB32, 'R', 'G', 'B', '4')   \
  X(RGBX32, 'X', 'B', '2', '4')  \
  X(RGBA32, 'A', 'B', '2', '4')  \
  X(BGRX32, 'R', 'X', '2', '4')  \
  X(BGRA32, 'R', 'A', '2', '4')  \
  X(YUYV, 'Y', 'U', 'Y', 'V')    \
  X(UYVY, 'U', 'Y', 'V', 'Y')    \
  X(NV12, 'N', 'V', '1', '2')    \
  X(NV21, 'N', 'V', '2', '1')    \
  X(YUV420, 'Y', 'U', '1', '2')  \
  X(YVU420, 'Y', 'V', '1', '2')  \
  X(RGB565, 'R', 'G', 'B', 'P')  \
  X(GREY, 'G', 'R', 'E', 'Y')    \
  X(MJPEG, 'M', 'J', 'P', 'G')

#ifdef __linux__
#include <linux/videodev2.h>
#define NIMBREL_CHECK_FORMAT(name, a, b, c, d) \
  static_assert(V4L2_PIX_FMT_##name == NimbrelFourCc(a, b, c, d), "V4L2_PIX_FMT_" #name);
NIMBREL_PIXEL_FORMATS(NIMBREL_CHECK_FORMAT)
#undef NIMBREL_CHECK_FORMAT
#else
#define NIMBREL_DEFINE_FORMAT(name, a, b, c, d) \
  inline constexpr uint32_t V4L2_PIX_FMT_##name = NimbrelFourCc(a, b, c, d);
NIMBREL_PIXEL_FORMATS(NIMBREL_DEFINE_FORMAT)
#undef NIMBREL_DEFINE_FORMAT
#endif

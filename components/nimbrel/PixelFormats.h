// The capture formats the proxy converts, named by their V4L2 four-character codes. On Linux
// they come from the kernel's header; elsewhere the same codes are spelled out here (a code
// is its four characters in memory order).
#pragma once

#include <cstdint>

#ifdef __linux__
#include <linux/videodev2.h>
#else
inline constexpr uint32_t NimbrelFourCc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
#define V4L2_PIX_FMT_YUYV NimbrelFourCc('Y', 'U', 'Y', 'V')
#define V4L2_PIX_FMT_NV12 NimbrelFourCc('N', 'V', '1', '2')
#define V4L2_PIX_FMT_MJPEG NimbrelFourCc('M', 'J', 'P', 'G')
#endif

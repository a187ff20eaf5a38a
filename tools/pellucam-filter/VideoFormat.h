// The pictures the camera filter delivers, apart from COM's media types: the pixel format, the
// size, and the sizes it offers. The camera's own frames are 32-bit B, G, R, X; the filter
// delivers RGB32 (bottom-up, as a DirectShow bitmap is stored), YUY2, NV12 or I420.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class PixelFormat { kRgb32, kYuy2, kNv12, kI420 };

inline constexpr PixelFormat kPixelFormats[] = {PixelFormat::kRgb32, PixelFormat::kYuy2, PixelFormat::kNv12,
                                                PixelFormat::kI420};
inline constexpr int kPixelFormatCount = 4;

struct VideoFormat {
  PixelFormat format = PixelFormat::kRgb32;
  int32_t width = 0;
  int32_t height = 0;        // always positive
  bool bottomUp = true;      // RGB32 only: the first stored row is the picture's bottom row
  int64_t timePerFrame = 0;  // 100 ns units
};

struct FrameSize {
  int32_t width;
  int32_t height;
  bool operator==(const FrameSize& o) const { return width == o.width && height == o.height; }
};

// The camera's rate while no producer says otherwise: 30 frames a second.
inline constexpr int64_t kDefaultTimePerFrame = 333333;

// Bytes of one picture of `format`; 0 for a size the filter does not deliver.
size_t ImageBytes(PixelFormat format, int32_t width, int32_t height);
// Bits a pixel as a bitmap header states them (12 for the 4:2:0 formats).
uint16_t BitCount(PixelFormat format);
// The sizes the filter can deliver: even sides of at least 2, at most 1920 x 1080 pixels and
// 4096 a side (what a camera client may ask for).
bool SizeDeliverable(int64_t width, int64_t height);
// The sizes the filter offers: `current` (the camera's size now, when it has one and it is
// deliverable) first, then 320x240 up to 1920x1080 without it.
std::vector<FrameSize> OfferedSizes(const FrameSize* current);

/*
 * Holds the size and layout arithmetic of the delivered formats. SizeDeliverable is the shared
 * gate: ImageBytes answers 0 for a size it refuses, and OfferedSizes leaves out a current size it
 * refuses.
 */
#include "tools/pellucam-filter/VideoFormat.h"

namespace {

constexpr FrameSize kStandardSizes[] = {{320, 240}, {640, 360},  {640, 480},  {800, 600},
                                        {960, 540}, {1024, 768}, {1280, 720}, {1920, 1080}};

}  // namespace

size_t ImageBytes(PixelFormat format, int32_t width, int32_t height) {
  if (!SizeDeliverable(width, height)) return 0;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  switch (format) {
    case PixelFormat::kRgb32:
      return pixels * 4;
    case PixelFormat::kYuy2:
      return pixels * 2;
    case PixelFormat::kNv12:
    case PixelFormat::kI420:
      return pixels * 3 / 2;  // the sides are even: a quarter-size plane per chroma
  }
  return 0;
}

uint16_t BitCount(PixelFormat format) {
  switch (format) {
    case PixelFormat::kRgb32:
      return 32;
    case PixelFormat::kYuy2:
      return 16;
    case PixelFormat::kNv12:
    case PixelFormat::kI420:
      return 12;
  }
  return 0;
}

bool SizeDeliverable(int64_t width, int64_t height) {
  // The side limits are tested before the product, so it cannot overflow. Both limits matter: a
  // width of 4096 leaves room for a height of at most 506.
  return width >= 2 && height >= 2 && width % 2 == 0 && height % 2 == 0 && width <= 4096 && height <= 4096 &&
         width * height <= 1920 * 1080;
}

std::vector<FrameSize> OfferedSizes(const FrameSize* current) {
  std::vector<FrameSize> sizes;
  sizes.reserve(sizeof(kStandardSizes) / sizeof(kStandardSizes[0]) + 1);
  if (current != nullptr && SizeDeliverable(current->width, current->height)) sizes.push_back(*current);
  for (const FrameSize& s : kStandardSizes) {
    // The front is the current size when one was taken, otherwise 320x240, which no later entry of
    // the table repeats.
    if (sizes.empty() || !(s == sizes.front())) sizes.push_back(s);
  }
  return sizes;
}

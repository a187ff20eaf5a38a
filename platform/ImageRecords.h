// The image records exchanged with the host, its effects and the outside components. The
// descriptor, the pixel header and the row-order tags are the public header's (one definition
// for the library and its hosts); the pixel rectangle is the components' own.
#pragma once

#include <uKvxCoreLib/KvxImage.h>

#include <cstddef>
#include <cstdint>

// The largest frame the library decodes, converts or keeps: 16384 pixels a side and no more
// pixels than an 8K frame. Larger sizes are refused before any memory is taken for them.
inline constexpr int32_t kMaxFrameSide = 16384;
inline constexpr int64_t kMaxFramePixels = int64_t{7680} * 4320;

// True when a frame of this size may be decoded or produced (both sides at least 1).
constexpr bool FrameSizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxFrameSide && height <= kMaxFrameSide &&
         width * height <= kMaxFramePixels;
}

// A rectangle in pixels: right and bottom exclusive, rows counted in storage order.
struct PixelRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
static_assert(sizeof(PixelRect) == 16);

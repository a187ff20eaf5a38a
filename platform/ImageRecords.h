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

// Whether an image of display shape sourceWidth:sourceHeight, fitted centred at that shape
// into `width` x `height` pixels shown at destinationWidth:destinationHeight, fills them whole:
// the shapes are equal, or so nearly (a pixel aspect rounded when the picture was scaled) that
// fitting it would leave less than a pixel of bar on each side. All terms positive.
inline bool DisplayShapesFill(int64_t sourceWidth, int64_t sourceHeight, int64_t destinationWidth,
                              int64_t destinationHeight, int32_t width, int32_t height) {
  if (sourceWidth * destinationHeight == destinationWidth * sourceHeight) return true;
  const double aspect = static_cast<double>(sourceWidth) / static_cast<double>(sourceHeight);
  if (static_cast<double>(width) / height >= aspect) return height * aspect >= width - 1.0;
  return width / aspect >= height - 1.0;
}

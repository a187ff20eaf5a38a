/*
 * Turns a caller's descriptor into a checked RovennaImage and does the geometry a transfer needs
 * before it moves pixels. A description that succeeds leaves positive sizes, stride and display
 * terms; the overlap and fitting code divides and multiplies by these without testing them again,
 * so it must run afterwards. Everything here is arithmetic on plain values, and no pixel is read
 * or written.
 */
#include "components/urovenna/RovennaImage.h"

#include <algorithm>
#include <cstdint>

HRESULT DescribeRovennaImage(const ImageDescriptor& descriptor, bool destination, RovennaImage* image) {
  if (descriptor.pixelHeader == nullptr) return E_POINTER;
  // The header may live in another component's memory: read it once.
  const PixelHeader header = *descriptor.pixelHeader;
  if (header.pixels == nullptr) return E_POINTER;
  if (descriptor.width <= 0 || descriptor.height <= 0) return E_INVALIDARG;

  RovennaImage result{};
  switch (header.bytesPerPixel) {
    case 4:
      result.layout = RovennaLayout::kBgrx32;
      break;
    case 3:
      result.layout = RovennaLayout::kBgr24;
      break;
    case 2:
      result.layout = RovennaLayout::kYuyv16;
      break;
    default:
      return E_INVALIDARG;
  }
  if (destination && result.layout != RovennaLayout::kBgrx32) return E_INVALIDARG;

  result.pixels = header.pixels;
  result.stride = header.stride;
  result.width = descriptor.width;
  result.height = descriptor.height;
  result.bottomUp = header.rowOrderTag == kBottomUpTag;
  if (descriptor.displayWidth > 0 && descriptor.displayHeight > 0) {
    result.displayWidth = descriptor.displayWidth;
    result.displayHeight = descriptor.displayHeight;
  } else {
    result.displayWidth = descriptor.width;
    result.displayHeight = descriptor.height;
  }

  // Needs the layout and width set above, since the row length comes from both.
  if (header.stride <= 0 || header.stride < RovennaRowBytes(result)) return E_INVALIDARG;
  // libyuv addresses rows with int arithmetic: every byte offset must fit an int32.
  if (static_cast<int64_t>(header.stride) * result.height > INT32_MAX) return E_INVALIDARG;
  *image = result;
  return S_OK;
}

int64_t RovennaRowBytes(const RovennaImage& image) {
  switch (image.layout) {
    case RovennaLayout::kBgrx32:
      return static_cast<int64_t>(image.width) * 4;
    case RovennaLayout::kBgr24:
      return static_cast<int64_t>(image.width) * 3;
    // Pixels come in pairs sharing their chroma; an odd last pixel still reads a whole pair.
    case RovennaLayout::kYuyv16:
      // Width 5 makes three pairs, 12 bytes, so a stride of 10 is refused.
      return (static_cast<int64_t>(image.width) + 1) / 2 * 4;
  }
  // Reached only by a value outside the enum; no stride is large enough to pass against it.
  return INT64_MAX;
}

bool RovennaImagesOverlap(const RovennaImage& a, const RovennaImage& b) {
  const uintptr_t aBegin = reinterpret_cast<uintptr_t>(a.pixels);
  // The last row counts without its padding, but padding between rows is included: two images side
  // by side in one buffer count as overlapping.
  const uintptr_t aEnd = aBegin + static_cast<uintptr_t>(a.stride) * static_cast<uintptr_t>(a.height - 1) +
                         static_cast<uintptr_t>(RovennaRowBytes(a));
  const uintptr_t bBegin = reinterpret_cast<uintptr_t>(b.pixels);
  const uintptr_t bEnd = bBegin + static_cast<uintptr_t>(b.stride) * static_cast<uintptr_t>(b.height - 1) +
                         static_cast<uintptr_t>(RovennaRowBytes(b));
  return aBegin < bEnd && bBegin < aEnd;
}

PixelRect RovennaFittedRect(const RovennaImage& destination, const RovennaImage& source) {
  const int32_t w = destination.width;
  const int32_t h = destination.height;
  const PixelRect whole{0, 0, w, h};
  // Equal aspects compared exactly, on the integer terms; an aspect off by a rounding is equal.
  if (DisplayShapesFill(source.displayWidth, source.displayHeight, destination.displayWidth,
                        destination.displayHeight, w, h)) {
    return whole;
  }
  const double aspect = static_cast<double>(source.displayWidth) / source.displayHeight;
  if (static_cast<double>(w) / h >= aspect) {
    // An 800 by 400 destination and a square source give e = 400, columns 200 to 600. Halving
    // drops an odd unit: e = 401 still covers 400 columns, and e = 1 leaves none.
    const int32_t e = static_cast<int32_t>(std::min<double>(w, h * aspect));
    return PixelRect{w / 2 - e / 2, 0, w / 2 + e / 2, h};
  }
  // A 400 by 800 destination and a 2:1 source give e = 200, rows 300 to 500.
  const int32_t e = static_cast<int32_t>(std::min<double>(h, w / aspect));
  return PixelRect{0, h / 2 - e / 2, w, h / 2 + e / 2};
}

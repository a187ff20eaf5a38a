// One image as the transfer functions see it, read once from a descriptor and its pixel
// header and checked before any pixel is touched.
// Thread: plain values; any thread.
#pragma once

#include <cstdint>

#include "platform/ImageRecords.h"
#include "platform/Result.h"

enum class RovennaLayout {
  kBgrx32,  // 4 bytes a pixel: blue, green, red, a fourth byte
  kBgr24,   // 3 bytes a pixel: blue, green, red; rows as wide as the stride says
  kYuyv16,  // 2 bytes a pixel: Y0 U Y1 V for each pair of pixels
};

struct RovennaImage {
  uint8_t* pixels;
  int32_t stride;  // positive: bytes from one stored row to the next
  int32_t width;
  int32_t height;
  RovennaLayout layout;
  bool bottomUp;         // the first stored row is the picture's bottom row
  int32_t displayWidth;  // the display aspect, both terms positive
  int32_t displayHeight;
};

// Reads `descriptor` into `image`. Refuses (negative result, `image` unspecified) a null
// pixel header or pixels, a width or height that is not positive, a depth other than 4, 3 or
// 2 bytes a pixel (only 4 for a destination), a stride smaller than one row, and an image
// whose bytes do not fit a signed 32-bit count. A display aspect with a term that is not
// positive is taken as the image's own size. Any formatTag is accepted: the row order comes
// from the pixel header's rowOrderTag.
HRESULT DescribeRovennaImage(const ImageDescriptor& descriptor, bool destination, RovennaImage* image);

// The bytes one stored row of `image` holds.
int64_t RovennaRowBytes(const RovennaImage& image);

// True when the stored bytes of `a` and `b` share any address.
bool RovennaImagesOverlap(const RovennaImage& a, const RovennaImage& b);

// The part of `destination`, in its stored rows, that receives the whole of `source`: all of
// it when the display aspects are equal, otherwise the centred area at the source's display
// aspect (the same area the preview crop takes: for a wide destination e = height x aspect
// truncated and columns width/2 - e/2 to width/2 + e/2, halvings truncated; rows likewise for
// a tall one). The result may be empty for extreme aspects.
PixelRect RovennaFittedRect(const RovennaImage& destination, const RovennaImage& source);

/*
 * Fits a picture into a destination of possibly another shape and blanks the bars around it.
 * CopyFitted gets the kept area from FittedArea, which compares display aspects and leaves the
 * centring to CentredArea. Clearing has to precede the copy, because the cleared margin overlaps
 * the picture's edge.
 */
#include "compositing/FittedCopy.h"

#include <algorithm>
#include <cstdlib>

#include "platform/uRovenna.h"

namespace {

struct Aspect {
  int64_t width;
  int64_t height;
};

Aspect DisplayAspectOf(const ImageDescriptor& d) {
  if (d.displayWidth > 0 && d.displayHeight > 0) return {d.displayWidth, d.displayHeight};
  // The height's sign is dropped after widening, since the lowest int32 has no positive
  // counterpart.
  return {d.width, d.height < 0 ? -static_cast<int64_t>(d.height) : d.height};
}

}  // namespace

PixelRect CentredArea(int32_t width, int32_t height, int64_t aspectWidth, int64_t aspectHeight) {
  if (static_cast<int64_t>(width) * aspectHeight >= static_cast<int64_t>(height) * aspectWidth) {
    // For 1280 x 720 and aspect 4:3, 3840 >= 2880 selects this branch; e = 720 * 4 / 3 = 960,
    // giving columns 160 to 1120.
    const auto e = static_cast<int32_t>(std::min<int64_t>(width, height * aspectWidth / aspectHeight));
    return PixelRect{width / 2 - e / 2, 0, width / 2 + e / 2, height};
  }
  // For 640 x 480 and aspect 16:9, e = 640 * 9 / 16 = 360, giving rows 60 to 420.
  const auto e = static_cast<int32_t>(std::min<int64_t>(height, width * aspectHeight / aspectWidth));
  return PixelRect{0, height / 2 - e / 2, width, height / 2 + e / 2};
}

PixelRect FittedArea(const ImageDescriptor& destination, const ImageDescriptor& source) {
  const int32_t w = destination.width;
  const int32_t h = destination.height < 0 ? -destination.height : destination.height;
  const Aspect to = DisplayAspectOf(destination);
  const Aspect from = DisplayAspectOf(source);
  // Equal aspects compared exactly, on the integer terms; without a usable aspect the copy
  // has nothing to fit.
  if (w <= 0 || h <= 0 || from.width <= 0 || from.height <= 0 || to.width <= 0 || to.height <= 0 ||
      from.width * to.height == to.width * from.height) {
    return PixelRect{0, 0, w, h};
  }
  return CentredArea(w, h, from.width, from.height);
}

void CopyFitted(FrameBuffer& destination, const ImageDescriptor& source) {
  const ImageDescriptor& d = *destination.imageDescriptor;
  PixelRect keep = FittedArea(d, source);
  const bool pillars = keep.left > 0 || keep.right < d.width;
  const bool bands = keep.top > 0 || keep.bottom < std::abs(d.height);
  if (pillars) {
    // Columns 160 to 1120 become 161 to 1119.
    ++keep.left;
    --keep.right;
  }
  if (bands) {
    ++keep.top;
    --keep.bottom;
  }
  if (pillars || bands) destination.ClearOutside(keep);
  (void)RovennaCopyImage(*destination.imageDescriptor, source, 1);
}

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
  return {d.width, d.height < 0 ? -static_cast<int64_t>(d.height) : d.height};
}

}  // namespace

PixelRect CentredArea(int32_t width, int32_t height, double aspect) {
  if (static_cast<double>(width) / height >= aspect) {
    const auto e = static_cast<int32_t>(std::min<double>(width, height * aspect));
    return PixelRect{width / 2 - e / 2, 0, width / 2 + e / 2, height};
  }
  const auto e = static_cast<int32_t>(std::min<double>(height, width / aspect));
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
  return CentredArea(w, h, static_cast<double>(from.width) / static_cast<double>(from.height));
}

void CopyFitted(FrameBuffer& destination, const ImageDescriptor& source) {
  const PixelRect area = FittedArea(*destination.imageDescriptor, source);
  const ImageDescriptor& d = *destination.imageDescriptor;
  if (area.left > 0 || area.top > 0 || area.right < d.width || area.bottom < std::abs(d.height))
    destination.ClearOutside(area);
  (void)RovennaCopyImage(*destination.imageDescriptor, source, 1);
}

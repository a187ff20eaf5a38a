/*
 * Turns a zoom rectangle on a 320 x 240 grid into pixel crops and canvas sizes, and decides
 * whether a zoom applies. Results computed in floating point pass through TruncateToInt32, so
 * extreme rectangles saturate.
 */
#include "compositing/ZoomArithmetic.h"

#include <cmath>
#include <cstdlib>
#include <limits>

int32_t TruncateToInt32(double value) {
  // NaN is caught first because it fails both range comparisons, and casting it or an out-of-range
  // value to int32 is undefined.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

bool ZoomIsActive(const ZoomRect& zoom) {
  return static_cast<int64_t>(zoom.right) - static_cast<int64_t>(zoom.left) != 320;
}

bool ZoomIsUsable(const ZoomRect& zoom) {
  const int64_t width = static_cast<int64_t>(zoom.right) - zoom.left;
  const int64_t height = static_cast<int64_t>(zoom.bottom) - zoom.top;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (width == 320) return true;  // full width: no zoom, whatever the height
  if (!(width > 0 && height > 0 && width <= kMax && height <= kMax)) return false;
  // Some of it must lie in the frame: a rectangle wholly outside has nothing to show.
  return zoom.left < 320 && zoom.right > 0 && zoom.top < 240 && zoom.bottom > 0;
}

PixelRect ZoomCropRect(const ZoomRect& zoom, float mx, float my, int32_t rows, bool mirrored) {
  const double x = mx;
  const double y = my;
  PixelRect crop;
  crop.left = TruncateToInt32(zoom.left * x);
  crop.right = TruncateToInt32(zoom.right * x);
  if (mirrored) {
    // Mirrored rows count from the opposite edge, so bottom and top trade places. With 480 rows,
    // my = 2 and zoom rows 0 to 120, the crop is rows 240 to 480.
    crop.top = TruncateToInt32(rows - zoom.bottom * y);
    crop.bottom = TruncateToInt32(rows - zoom.top * y);
  } else {
    crop.top = TruncateToInt32(zoom.top * y);
    crop.bottom = TruncateToInt32(zoom.bottom * y);
  }
  return crop;
}

ZoomCanvas ZoomCanvasSize(const ZoomRect& zoom, int32_t outputWidth, int32_t outputHeight) {
  // The difference is taken in 64 bits so that far-apart edges cannot overflow. A zero side
  // divides to infinity in floating point, which the truncation then limits.
  const float sx = kZoomReferenceWidth / static_cast<float>(static_cast<int64_t>(zoom.right) - zoom.left);
  const float sy = kZoomReferenceHeight / static_cast<float>(static_cast<int64_t>(zoom.bottom) - zoom.top);
  const int32_t width = TruncateToInt32(outputWidth * static_cast<double>(sx));
  const int32_t height = TruncateToInt32(outputHeight * static_cast<double>(sy));
  // The lowest int32 is replaced before std::abs, which cannot represent its positive value.
  return {width, height == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max()
                                                               : std::abs(height)};
}

bool ZoomNeedsCanvas(double inputAspect, double outputAspect) {
  // Aspects 1.78 and 1.33 differ by 0.45 and need a canvas; 1.35 and 1.33 do not.
  const double difference = inputAspect - outputAspect;
  return difference > 0.05 || difference < -0.05;
}

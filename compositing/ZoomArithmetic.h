// The arithmetic that turns the host's zoom rectangle (in a 320 x 240 reference frame) into
// pixel rectangles. Scale factors are single precision, formed as the quotient of a float
// constant and an integer; each product of a coordinate and a factor is formed in double and
// truncated toward zero (limited to the int32 range).
#pragma once

#include <cstdint>

#include "compositing/ZoomRect.h"
#include "platform/ImageRecords.h"

inline constexpr float kZoomReferenceWidth = 320.0f;
inline constexpr float kZoomReferenceHeight = 240.0f;

// Truncates toward zero, limited to the int32 range.
int32_t TruncateToInt32(double value);

// The zoom is active when its width (right - left) is not the full 320.
bool ZoomIsActive(const ZoomRect& zoom);
// A rectangle the compositor can work with: the full width (no zoom, whatever the height), or
// a positive width and height that fit an int32 with some part inside the 320 x 240 frame.
bool ZoomIsUsable(const ZoomRect& zoom);

// Crop rectangle of `zoom` on an image whose reference frame maps by mx, my; `mirrored` counts
// rows from the bottom of an image `rows` high.
PixelRect ZoomCropRect(const ZoomRect& zoom, float mx, float my, int32_t rows, bool mirrored);

// The canvas of the zoom's canvas branch: an output of width x height grown by the zoom's
// scale factors (320 / zoom width, 240 / zoom height).
struct ZoomCanvas {
  int32_t width;
  int32_t height;
};
ZoomCanvas ZoomCanvasSize(const ZoomRect& zoom, int32_t outputWidth, int32_t outputHeight);

// The display aspects of input and output differ enough that the zoom goes through a canvas.
bool ZoomNeedsCanvas(double inputAspect, double outputAspect);

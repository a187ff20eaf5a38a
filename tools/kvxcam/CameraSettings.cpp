/*
 * Tests tone values and zoom rectangles against their limits and puts the rule broken into words
 * for the user.
 */
#include "tools/kvxcam/CameraSettings.h"

bool CheckTone(const char* what, int64_t value, std::string* why) {
  if (value >= kToneMin && value <= kToneMax) return true;
  *why = std::string(what) + " must be from 1 to 99 (50 is neutral)";
  return false;
}

bool CheckZoom(const ZoomRect& z, std::string* why) {
  const std::string rule =
      "the zoom is left,top,right,bottom in a 320x240 frame: 0 <= left < right <= 320, "
      "0 <= top < bottom <= 240, at least 40 wide and 30 high";
  if (z.left < 0 || z.top < 0 || z.right > kZoomFrameWidth || z.bottom > kZoomFrameHeight ||
      z.left >= z.right || z.top >= z.bottom) {
    *why = rule;
    return false;
  }
  // Runs after the bounds check, so both differences are positive and small. A width of 40 gives
  // 40 * 8 = 320 and passes; 39 gives 312 and is refused.
  if (static_cast<int64_t>(z.right - z.left) * kZoomMaxFactor < kZoomFrameWidth ||
      static_cast<int64_t>(z.bottom - z.top) * kZoomMaxFactor < kZoomFrameHeight) {
    *why = rule + " (8x at most)";
    return false;
  }
  return true;
}

bool IsWholeFrame(const ZoomRect& z) {
  return z.left == 0 && z.top == 0 && z.right == kZoomFrameWidth && z.bottom == kZoomFrameHeight;
}

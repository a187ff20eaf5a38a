/*
 * Checks values before they reach the engine: each Check function returns true and leaves `why`
 * alone, or returns false with a sentence fit to show the user.
 */
#include "tools/kvxcam/CameraSettings.h"

#include "tools/kvxcam/ResultText.h"

bool CheckTone(const char* what, int64_t value, std::string* why) {
  if (value >= kToneMin && value <= kToneMax) return true;
  *why = std::string(what) + " must be from 1 to 99 (50 is neutral)";
  return false;
}

bool CheckZoom(const ZoomRect& z, std::string* why) {
  const std::string rule =
      "the zoom is left,top,right,bottom in a 320x240 frame: 0 <= left < right <= 320, "
      "0 <= top < bottom <= 240, at least 40 wide and 30 high";
  // Edges may lie on the frame's border, but opposite edges may not meet, so the sizes below are
  // positive.
  if (z.left < 0 || z.top < 0 || z.right > kZoomFrameWidth || z.bottom > kZoomFrameHeight ||
      z.left >= z.right || z.top >= z.bottom) {
    *why = rule;
    return false;
  }
  // Multiplying avoids the rounding of a division: 40 wide gives 320 and passes, 39 gives 312 and
  // is refused.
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

const char* BackgroundModeName(BackgroundSetting::Mode mode) {
  switch (mode) {
    case BackgroundSetting::Mode::kNone:
      return "none";
    case BackgroundSetting::Mode::kBlur:
      return "blur";
    case BackgroundSetting::Mode::kPicture:
      return "picture";
  }
  return "none";
}

// The strength is checked in every mode, even where it has no effect; the path only in picture
// mode, so a leftover path does no harm.
bool CheckBackground(const BackgroundSetting& b, std::string* why) {
  if (b.strength < kBackgroundStrengthMin || b.strength > kBackgroundStrengthMax) {
    *why = "the background blur's strength must be from 1 to 100 (50 by default)";
    return false;
  }
  if (b.mode != BackgroundSetting::Mode::kPicture) return true;
  if (b.path.empty()) {
    *why = "a background picture needs the path of a JPEG or PNG file";
    return false;
  }
  if (std::optional<std::string> problem = CheckSourceFile(b.path)) {
    *why = "the background picture " + b.path + " cannot be used: " + *problem;
    return false;
  }
  return true;
}

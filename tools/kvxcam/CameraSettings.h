// The settings a user changes while the camera runs, and the rules their values follow; the
// command line and the JSON API check them here, so both accept and refuse the same values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/kvxcam/KvxHostApi.h"

// The room behind the person: as it is, blurred (strength 1..100), or replaced by a picture
// (a JPEG or PNG file, scaled to cover the frame and cropped).
struct BackgroundSetting {
  enum class Mode { kNone, kBlur, kPicture };
  Mode mode = Mode::kNone;
  int32_t strength = 50;
  std::string path;  // the picture's, in picture mode
  bool operator==(const BackgroundSetting&) const = default;
};

struct CameraSettings {
  std::string effect = "none";
  bool enhance = false;  // automatic levels and gamma
  bool face = false;     // face-tracking focus
  int32_t brightness = 50;
  int32_t contrast = 50;
  std::optional<ZoomRect> zoom;  // none: the whole picture
  bool loop = true;              // a media file starts again at its end
  BackgroundSetting background;
};

inline constexpr int32_t kToneMin = 1;
inline constexpr int32_t kToneMax = 99;
// The zoom rectangle lies in a 320 x 240 frame whatever the picture's size, and magnifies at
// most 8 times (at least 40 wide and 30 high): a digital zoom beyond that shows only blur and
// makes the library's working images very large.
inline constexpr int32_t kZoomFrameWidth = 320;
inline constexpr int32_t kZoomFrameHeight = 240;
inline constexpr int32_t kZoomMaxFactor = 8;

// False, with the rule broken, for a value outside 1..99.
bool CheckTone(const char* what, int64_t value, std::string* why);
// False, with the rule broken, for a rectangle that is not inside the frame, is empty or
// inverted, or magnifies more than kZoomMaxFactor times.
bool CheckZoom(const ZoomRect& zoom, std::string* why);
// The whole frame means no zoom.
bool IsWholeFrame(const ZoomRect& zoom);

inline constexpr int32_t kBackgroundStrengthMin = 1;
inline constexpr int32_t kBackgroundStrengthMax = 100;
inline constexpr int32_t kBackgroundStrengthDefault = 50;
// "none", "blur", "picture": the names of the command line, the JSON API and the status.
const char* BackgroundModeName(BackgroundSetting::Mode mode);
// False, with the rule broken, for a strength outside 1..100 or a picture mode without a path
// that names a readable regular file.
bool CheckBackground(const BackgroundSetting& background, std::string* why);

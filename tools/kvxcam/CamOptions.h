// kvxcam's command line: what it shows, how it processes it, how long it runs, and whether it
// serves the control page or feeds a loopback device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/kvxcam/CameraSettings.h"
#include "tools/kvxcam/SourceChoice.h"

inline constexpr int32_t kDefaultControlPort = 8640;

struct CamOptions {
  std::optional<SourceChoice> source;  // none: the logo
  bool listDevices = false;
  CameraSettings settings;
  std::string fps;      // the capture device's rate as given (frames a second); empty: as it offers
  int64_t seconds = 0;  // 0: until interrupted
  bool serve = false;
  int32_t port = kDefaultControlPort;  // 0: any free port
  std::string listen = "127.0.0.1";
  std::string addressFile;  // empty: the address with its token is printed
  std::string v4l2Device;   // empty: no loopback device
  std::string v4l2Format = "YUYV";
  int32_t v4l2Width = 640;
  int32_t v4l2Height = 480;
  bool help = false;
};

// False, with a message that names the option and the values it accepts, for a command line
// that cannot be followed.
bool ParseCamOptions(int argc, const char* const* argv, CamOptions* options, std::string* error);
std::string CamUsage();

// Strict number parsing for options and requests: the whole text, decimal, in range.
bool ParseInteger(const std::string& text, int64_t low, int64_t high, int64_t* value);
// "640x480": both sides within 1..maxSide.
bool ParseSize(const std::string& text, int32_t maxSide, int32_t* width, int32_t* height);

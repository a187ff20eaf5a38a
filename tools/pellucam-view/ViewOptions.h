// The command line of pellucam-view.
#pragma once

#include <cstdint>
#include <string>

struct ViewOptions {
  int width = 640;
  int height = 480;
  int64_t frames = -1;  // -1: until interrupted
  std::string pngDir;
  bool y4m = false;
  std::string v4l2Device;
  std::string v4l2Format = "YUYV";
  int fps = 0;  // 0: the camera's own rate
  uint32_t timeoutMs = 5000;
  int statsSeconds = 0;  // 0: no rate lines
  bool help = false;
};

// False, with a message in `error`, for a command line that cannot be followed.
bool ParseViewOptions(int argc, char** argv, ViewOptions* options, std::string* error);
const char* ViewUsage();

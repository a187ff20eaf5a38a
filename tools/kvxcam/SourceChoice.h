// What the user asked the camera to show: a capture device by its index in the device list, or
// a media file or a picture by path (UTF-8). Without a choice the camera shows the logo.
#pragma once

#include <cstdint>
#include <string>

enum class SourceChoiceKind { kDevice, kMedia, kPicture };

struct SourceChoice {
  SourceChoiceKind kind = SourceChoiceKind::kDevice;
  int32_t deviceIndex = 0;
  std::string path;
};

// "device", "media", "picture": the names of the command line and the JSON API.
const char* SourceKindName(SourceChoiceKind kind);

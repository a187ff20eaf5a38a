// A picture of kvxcam's own that the library's snapshot export copies into: 4 bytes a pixel
// (blue, green, red, a fourth), rows from the top, its descriptor and pixel header filled the
// way the library's image copy reads them (size in both, the display aspect equal to the size).
// Thread: one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/kvxcam/KvxHostApi.h"

class HostImage {
 public:
  HostImage() = default;
  HostImage(const HostImage&) = delete;
  HostImage& operator=(const HostImage&) = delete;

  // Sizes the picture; a new size clears it to black (memory is kept when it does not grow).
  void Resize(int32_t width, int32_t height);
  // The last frame the camera got, copied in by the library (scaled to fit when the size differs).
  bool TakeSnapshot();

  const uint8_t* pixels() const { return pixels_.data(); }
  uint8_t* pixels() { return pixels_.data(); }
  int32_t stride() const { return header_.stride; }
  int32_t width() const { return header_.width; }
  int32_t height() const { return header_.height; }

 private:
  std::vector<uint8_t> pixels_;
  PixelHeader header_{};
  ImageDescriptor descriptor_{};
};

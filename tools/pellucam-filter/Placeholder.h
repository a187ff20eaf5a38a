// The still picture the filter delivers while no producer runs: "Pellucam Virtual Camera is
// not running" in light grey on dark grey, drawn once per size with GDI.
// Threads: the streaming thread.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/pellucam-filter/CameraReader.h"

class Placeholder {
 public:
  // The picture at `width` x `height` (rows top-down); drawn again only when the size changes.
  const CameraPicture& At(int32_t width, int32_t height);

 private:
  void Draw(int32_t width, int32_t height);

  std::vector<uint8_t> pixels_;
  CameraPicture picture_;
};

// The placeholder's colours, B, G, R, X as the camera stores them.
inline constexpr uint32_t kPlaceholderBackground = 0xFF303030u;
inline constexpr uint32_t kPlaceholderText = 0xFFD0D0D0u;

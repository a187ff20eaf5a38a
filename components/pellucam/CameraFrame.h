// One frame of the camera as its back ends take it: 32-bit pixels (bytes blue, green, red and
// a fourth), rows bottom-up or top-down, with the camera's nominal frame interval.
// The pixels are borrowed: valid only for the call they are handed to.
#pragma once

#include <cstdint>

struct CameraFrame {
  const uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;        // always positive
  bool bottomUp = true;      // the first stored row is the picture's bottom row
  int32_t stride = 0;        // bytes from one stored row to the next
  int64_t timePerFrame = 0;  // 100 ns units
  uint64_t timestampNs = 0;  // CLOCK_MONOTONIC when the frame was published
  uint64_t number = 0;       // 1 for the first frame the camera published, then one more each
};

// The face-tracking focus renderer: draws the focus on a tracked face into a copy of a
// picture. The real adapter (components/ostrel) finds faces with OpenCV and keeps its tracking
// state between calls.
#pragma once

#include <cstdint>

struct OstrelApi {
  uint8_t (*showFocus)(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                       int32_t stride);
};

// Writes the source picture with the focus drawn into it to `destination`, in the same layout
// (width x height pixels of 4 bytes, rows `stride` bytes apart). Non-zero for success.
uint8_t MDShowFocus(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                    int32_t stride);

// Installs the OpenCV adapter (defined in components/ostrel).
void InstallRealOstrel();

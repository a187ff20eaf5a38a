// The digital zoom rectangle, in a reference frame 320 wide and 240 high whatever the image
// size; 0, 0, 320, 240 is no zoom. Right and bottom are exclusive; top counts from the top.
#pragma once

#include <cstdint>

struct ZoomRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
static_assert(sizeof(ZoomRect) == 16);

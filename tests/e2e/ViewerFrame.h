// A frame a camera client received, as RGBA rows top-down, for the end-to-end tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ViewerFrame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
  // The mean of red, green and blue over the rows [top, bottom).
  double Mean(int top, int bottom) const {
    double sum = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < width; ++x) sum += At(x, y)[0] + At(x, y)[1] + At(x, y)[2];
    }
    return sum / (3.0 * width * (bottom - top));
  }
};

// A frame pellucam-view wrote as PNG, read back as RGBA for the end-to-end tests.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <string>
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

inline bool ReadPng(const std::string& path, ViewerFrame& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr) != 0;
}

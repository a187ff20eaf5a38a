// A frame pellucam-view wrote as PNG, read back as RGBA.
#pragma once

#include <png.h>

#include <string>

#include "tests/e2e/ViewerFrame.h"

// Decodes a PNG through libpng's simplified API, which converts the stored format to RGBA. A
// failed decode returns false with the picture already resized.
inline bool ReadPng(const std::string& path, ViewerFrame& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // PNG_IMAGE_SIZE depends on this.
  image.format = PNG_FORMAT_RGBA;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr) != 0;
}

// The test picture (TestPicture.h) written as a PNG file, at its full 640x480.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/TestPicture.h"

// Renders TestPicturePixel into a packed RGB buffer, lets libpng encode it and returns whether the
// write succeeded.
inline bool WriteTestPicturePng(const std::string& path) {
  std::vector<uint8_t> rgb(static_cast<size_t>(kTestPictureWidth) * kTestPictureHeight * 3);
  for (int y = 0; y < kTestPictureHeight; ++y) {
    for (int x = 0; x < kTestPictureWidth; ++x) {
      // Three bytes a pixel, rows top-down: x 2, y 1 starts at (640 + 2) * 3 = 1926.
      uint8_t* p = &rgb[(static_cast<size_t>(y) * kTestPictureWidth + x) * 3];
      const TestPictureColour c = TestPicturePixel(x, y);
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kTestPictureWidth;
  image.height = kTestPictureHeight;
  image.format = PNG_FORMAT_RGB;
  // Stride 0 means rows without padding.
  return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

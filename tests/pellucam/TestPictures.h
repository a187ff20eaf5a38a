// The known picture of the camera tests: the top half red, the bottom half blue, as 32-bit
// pixels (bytes blue, green, red and a fourth) stored bottom-up, as the engine stores its
// frames. `green` varies the picture a little, so that moving frames can be told apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint8_t kPictureStrong = 0xE0;
inline constexpr uint8_t kPictureWeak = 0x10;

inline std::vector<uint8_t> RedOverBlue(int width, int height, uint8_t green = kPictureWeak) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int row = 0; row < height; ++row) {
    const bool bottomHalf = row < height / 2;  // stored rows start at the picture's bottom
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(row) * width + x) * 4];
      p[0] = bottomHalf ? kPictureStrong : kPictureWeak;
      p[1] = green;
      p[2] = bottomHalf ? kPictureWeak : kPictureStrong;
      p[3] = 0;
    }
  }
  return pixels;
}

// The picture both end-to-end suites select: green above, magenta below, and a white block at
// the top left that shows a mirror or an upside-down frame. And what a 320x240 frame of it that
// a client received must show.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/e2e/ViewerFrame.h"

struct TestPictureColour {
  uint8_t r, g, b;
};

constexpr int kTestPictureWidth = 640;
constexpr int kTestPictureHeight = 480;

inline TestPictureColour TestPicturePixel(int x, int y) {
  if (x < 160 && y < 120) return {255, 255, 255};
  return y < 240 ? TestPictureColour{0, 200, 0} : TestPictureColour{200, 0, 200};
}

// The received frame (320x240 unless said): the corner white, upright (green on top) and in
// its colours. The points looked at keep their place in proportion to the frame's size.
inline void ExpectTheTestPicture(const ViewerFrame& frame, int width = 320, int height = 240) {
  ASSERT_EQ(frame.width, width);
  ASSERT_EQ(frame.height, height);
  auto at = [&](int x, int y) { return frame.At(x * width / 320, y * height / 240); };
  const uint8_t* corner = at(20, 20);
  const uint8_t* top = at(250, 40);
  const uint8_t* bottom = at(250, 200);
  EXPECT_GT(corner[0], 200);
  EXPECT_GT(corner[2], 200);
  EXPECT_LT(top[0], 60);
  EXPECT_GT(top[1], 150);
  EXPECT_GT(bottom[0], 150);
  EXPECT_LT(bottom[1], 60);
}

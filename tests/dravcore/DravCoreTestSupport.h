// The real picture component under test: a fixture that opens, sizes and renders pictures the
// tests write for themselves, and the colours they are drawn in.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ComponentTable.h"
#include "platform/DravCore.h"
#include "tests/support/PictureFixtures.h"

class DravCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallRealDravCore();
    object = Drav0CreateObj(kPictureObjectCode);
    ASSERT_NE(object, nullptr);
  }
  void TearDown() override {
    Drav0ReleaseObj(object);
    Component<DravCoreApi>::Install(nullptr);
  }

  int32_t Open(const std::string& path, int32_t boxWidth, int32_t boxHeight) {
    std::u16string wide(path.begin(), path.end());
    char16_t buffer[kPicturePathUnits];
    dravStrCopy(buffer, wide.c_str());
    PictureOpenRecord record{};
    record.size = sizeof(record);
    record.word2 = 512;
    record.word3 = 2;
    record.word5 = 2;
    record.width = boxWidth;
    record.height = boxHeight;
    record.word8 = 1;
    return Drav0Inter(object, kPictureInterface, kPictureCmdOpen, &record, buffer);
  }

  // Opens, asks the size and renders at the padded stride; the rows as stored (bottom-up).
  bool Decode(const std::string& path, int32_t boxWidth, int32_t boxHeight) {
    if (Open(path, boxWidth, boxHeight) != 0) return false;
    int32_t size[2] = {0, 0};
    if (Drav0Inter(object, kPictureInterface, kPictureCmdGetSize, nullptr, size) != 0) return false;
    width = size[0];
    height = size[1];
    stride = ((width * 24 + 31) / 32) * 4;
    pixels.assign(static_cast<size_t>(stride) * height, 0xEE);
    PictureRenderRecord record{};
    record.kind = 2;
    record.pixels = pixels.data();
    record.width = width;
    record.height = height;
    record.bitsPerPixel = 24;
    record.stride = stride;
    return Drav0Inter(object, kPictureInterface, kPictureCmdRender, nullptr, &record) == 0;
  }

  // The colour at (x, y) of the upright picture, y counted from its top.
  Rgba At(int x, int y) const {
    const uint8_t* p = &pixels[static_cast<size_t>(height - 1 - y) * stride + static_cast<size_t>(x) * 3];
    return Rgba{p[2], p[1], p[0], 255};
  }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir.Path(name);
    WriteFile(path, bytes);
    return path;
  }

  TempDir dir;
  PictureObject object = nullptr;
  int32_t width = 0, height = 0, stride = 0;
  std::vector<uint8_t> pixels;
};

inline void ExpectNear(Rgba actual, Rgba expected, int tolerance, const std::string& where) {
  EXPECT_NEAR(actual.r, expected.r, tolerance) << where;
  EXPECT_NEAR(actual.g, expected.g, tolerance) << where;
  EXPECT_NEAR(actual.b, expected.b, tolerance) << where;
}

inline constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255};

// Quadrants of the stored picture: red, green over blue, white.
inline Rgba Quadrants(int x, int y, int w, int h) {
  const bool right = x >= w / 2, bottom = y >= h / 2;
  return bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
}

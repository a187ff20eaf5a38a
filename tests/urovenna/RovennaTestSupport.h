// Shared pieces of the image transfer tests: the real component installed for a test, and
// the 32-bit colour that libyuv gives each luma value of a grey 4:2:2 pixel.
#pragma once

#include <libyuv/convert_argb.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ComponentTable.h"
#include "platform/uRovenna.h"
#include "tests/urovenna/RovennaTestImage.h"

class RealRovenna {
 public:
  RealRovenna() : previous_(Component<RovennaApi>::Get()) { InstallRealRovenna(); }
  ~RealRovenna() { Component<RovennaApi>::Install(previous_); }
  RealRovenna(const RealRovenna&) = delete;
  RealRovenna& operator=(const RealRovenna&) = delete;

 private:
  const RovennaApi* previous_;
};

// The expected 32-bit pixel for each luma value with neutral chroma, from one libyuv pass
// over a ramp (the conversion itself is libyuv's to define; the tests check where pixels go).
inline const std::array<uint32_t, 256>& GreyOfLuma() {
  static const std::array<uint32_t, 256> table = [] {
    std::vector<uint8_t> yuyv(256 * 2);
    for (int i = 0; i < 256; ++i) {
      yuyv[i * 2] = static_cast<uint8_t>(i);
      yuyv[i * 2 + 1] = 128;
    }
    std::array<uint32_t, 256> out{};
    libyuv::YUY2ToARGB(yuyv.data(), 512, reinterpret_cast<uint8_t*>(out.data()), 1024, 256, 1);
    return out;
  }();
  return table;
}

// What a same-size copy of pixel (x, y) of a gradient of `layout` must give.
inline uint32_t ExpectedGradientPixel(TestLayout layout, int32_t x, int32_t y) {
  if (layout == TestLayout::kYuyv) return GreyOfLuma()[TestImage::GradientLuma(x, y)];
  const uint32_t red = x == 0 && y == 0 ? 250u : 30u;
  return TestImage::GradientBlue(x) | (uint32_t{TestImage::GradientGreen(y)} << 8) | (red << 16) |
         0xff000000u;
}

inline bool IsSentinel(uint32_t pixel) { return pixel == 0x5a5a5a5au; }

// A scaled pixel at a sample position that falls on a source pixel may still take a little of
// its neighbours, and 4:2:2 chroma is shared by two pixels.
inline constexpr int kFilterSlack = 3;

inline bool NearPixel(uint32_t actual, uint32_t expected, int slack = kFilterSlack) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int a = static_cast<int>((actual >> shift) & 0xff);
    const int e = static_cast<int>((expected >> shift) & 0xff);
    if (a > e + slack || a < e - slack) return false;
  }
  return true;
}

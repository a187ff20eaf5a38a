// A small 32-bit picture for the effect tests, stored bottom-up like the library's frames
// (or top-down), with its descriptor and pixel header, addressed in picture coordinates.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/kvxcam/KvxHostApi.h"

// The bytes stand in memory as blue, green, red and a fourth. The defaulted comparison covers all
// four, so an expected pixel must give the right `x` as well.
struct Bgrx {
  uint8_t b, g, r, x;
  bool operator==(const Bgrx&) const = default;
};

// The descriptor points at `header_` and the header at the buffer of `pixels_`, so an image has to
// stay where it was built while a frame set uses it.
class EffectTestImage {
 public:
  // A row takes width * 4 + padding bytes: 6 pixels with the default padding make 32. `stride_`
  // must stay declared before `pixels_`, which is sized from it.
  EffectTestImage(int width, int height, bool bottomUp = true, int padding = 8)
      : width_(width),
        height_(height),
        bottomUp_(bottomUp),
        stride_(width * 4 + padding),
        pixels_(static_cast<size_t>(stride_) * height, 0xEE) {
    header_.rowOrderTag = bottomUp ? kBottomUpTag : 0;
    header_.stride = stride_;
    header_.pixels = pixels_.data();
    header_.width = width;
    header_.height = height;
    header_.bytesPerPixel = 4;
    descriptor_.formatTag = kDefaultFormatTag;
    descriptor_.layoutFlag = 1;
    descriptor_.width = width;
    descriptor_.height = height;
    descriptor_.displayWidth = width;
    descriptor_.displayHeight = height;
    descriptor_.pixelHeader = &header_;
  }

  Bgrx& At(int x, int y) {
    // In a bottom-up picture 4 rows high, y = 0 is stored row 3 and y = 3 is stored row 0.
    const int stored = bottomUp_ ? height_ - 1 - y : y;
    return *reinterpret_cast<Bgrx*>(
        &pixels_[static_cast<size_t>(stored) * stride_ + static_cast<size_t>(x) * 4]);
  }
  template <typename F>
  void Fill(F pixel) {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) At(x, y) = pixel(x, y);
  }
  ImageDescriptor* descriptor() { return &descriptor_; }
  PixelHeader* header() { return &header_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_;
  int height_;
  bool bottomUp_;
  int stride_;
  std::vector<uint8_t> pixels_;
  PixelHeader header_{};
  ImageDescriptor descriptor_{};
};

// The frame set of one Process call from `in` to `out`.
struct TestFrameSet {
  // `outputList` points at the member `output`, a list of one entry, so this object and both
  // images must outlive the Process call.
  TestFrameSet(EffectTestImage& in, EffectTestImage& out) : output(out.descriptor()) {
    set.inputImage = in.descriptor();
    set.outputList = &output;
  }
  ImageDescriptor* output;
  EffectFrameSet set{};
};

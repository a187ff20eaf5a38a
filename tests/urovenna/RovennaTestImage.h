// Small images laid out as the sources and buffers of the system lay them out, for the image
// transfer tests and benchmarks. The picture is addressed in picture coordinates (row 0 at
// the top) whatever the storage order.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ImageRecords.h"
#include "platform/PageMemory.h"

enum class TestLayout {
  kBgrx,         // a FrameBuffer's own 32-bit rows
  kBgr24Padded,  // a picture source: 24-bit rows padded to 4 bytes
  kBgr24Tight,   // a capture device: 24-bit rows of exactly width x 3 bytes
  kYuyv,         // a capture device reporting 16 bits
  kMediaBgrx,    // the media library's output format 8, with its own formatTag
};

inline int32_t TestBytesPerPixel(TestLayout layout) {
  switch (layout) {
    case TestLayout::kBgrx:
    case TestLayout::kMediaBgrx:
      return 4;
    case TestLayout::kBgr24Padded:
    case TestLayout::kBgr24Tight:
      return 3;
    case TestLayout::kYuyv:
      return 2;
  }
  return 0;
}

inline int32_t TestDefaultStride(TestLayout layout, int32_t width) {
  if (layout == TestLayout::kBgr24Padded) return (width * 24 + 31) / 32 * 4;
  if (layout == TestLayout::kYuyv) return (width + 1) / 2 * 4;
  return width * TestBytesPerPixel(layout);
}

inline constexpr uint32_t kTestMediaFormatTag = 0x00000008u;  // a code of the media library's own
inline constexpr uint8_t kSentinel = 0x5a;

// Pixel memory between two inaccessible pages, set against one of them, so that a read or
// write past that end of the image faults even inside an uninstrumented library.
class GuardedBytes {
 public:
  GuardedBytes(size_t bytes, bool fenceEnd) {
    const size_t page = PageMemory::PageBytes();
    const size_t body = (bytes + page - 1) / page * page;
    memory_ = PageMemory(body + 2 * page);
    if (memory_.data() == nullptr || !memory_.FenceOff(0, page) || !memory_.FenceOff(page + body, page))
      return;
    // The image ends exactly where the second guard page begins, or starts where the first ends.
    data_ = fenceEnd ? memory_.data() + page + body - bytes : memory_.data() + page;
  }
  uint8_t* data() { return data_; }

 private:
  PageMemory memory_;
  uint8_t* data_ = nullptr;
};

// Owns its pixels, header and descriptor; not copyable (the descriptor points at the header).
class TestImage {
 public:
  TestImage(TestLayout layout, int32_t width, int32_t height, bool bottomUp, int32_t stride = 0)
      : TestImage(layout, width, height, bottomUp, stride, 0) {}

  // The same, against an inaccessible page after its last byte (or before its first); the
  // last row has no padding.
  static std::unique_ptr<TestImage> Guarded(TestLayout layout, int32_t width, int32_t height, bool bottomUp,
                                            bool fenceEnd) {
    return std::unique_ptr<TestImage>(new TestImage(layout, width, height, bottomUp, 0, fenceEnd ? 1 : 2));
  }

 private:
  // fence: 0 none, 1 after the last byte, 2 before the first.
  TestImage(TestLayout layout, int32_t width, int32_t height, bool bottomUp, int32_t stride, int fence)
      : layout_(layout), bottomUp_(bottomUp) {
    const int32_t s = stride != 0 ? stride : TestDefaultStride(layout, width);
    uint8_t* pixels = nullptr;
    if (fence == 0) {
      bytes_.assign(static_cast<size_t>(s) * static_cast<size_t>(height), kSentinel);
      pixels = bytes_.data();
    } else {
      // The last stored row ends at its last pixel, as a tightly allocated image may.
      const size_t total =
          static_cast<size_t>(s) * static_cast<size_t>(height - 1) +
          static_cast<size_t>(layout == TestLayout::kYuyv ? (width + 1) / 2 * 4
                                                          : width * TestBytesPerPixel(layout));
      guard_ = std::make_unique<GuardedBytes>(total, fence == 1);
      pixels = guard_->data();
      std::memset(pixels, kSentinel, total);
      guardedBytes_ = total;
    }
    header =
        PixelHeader{bottomUp ? kBottomUpTag : 0u, s, pixels, width, height, 0, TestBytesPerPixel(layout)};
    descriptor =
        ImageDescriptor{1,      0,      layout == TestLayout::kMediaBgrx ? kTestMediaFormatTag : 0xabcdef0eu,
                        0,      0,      layout == TestLayout::kBgrx ? 1 : 0,
                        width,  height, width,
                        height, &header};
  }

 public:
  TestImage(const TestImage&) = delete;
  TestImage& operator=(const TestImage&) = delete;

  int32_t width() const { return descriptor.width; }
  int32_t height() const { return descriptor.height; }
  TestLayout layout() const { return layout_; }
  // A copy of the image's bytes, for before-and-after comparisons.
  std::vector<uint8_t> bytes() const {
    if (guard_ != nullptr) return std::vector<uint8_t>(header.pixels, header.pixels + guardedBytes_);
    return bytes_;
  }

  int32_t StorageRow(int32_t pictureRow) const { return bottomUp_ ? height() - 1 - pictureRow : pictureRow; }
  uint8_t* StoredRow(int32_t storageRow) {
    return header.pixels + static_cast<size_t>(storageRow) * header.stride;
  }
  // The first byte of pixel (x, y) of the picture; for 4:2:2, its luma byte.
  uint8_t* At(int32_t x, int32_t y) {
    uint8_t* row = StoredRow(StorageRow(y));
    return row + static_cast<size_t>(x) * TestBytesPerPixel(layout_);
  }
  // The 32-bit pixel (x, y) of the picture, blue in the low byte.
  uint32_t Bgrx(int32_t x, int32_t y) {
    uint32_t v;
    std::memcpy(&v, At(x, y), 4);
    return v;
  }

  // A gradient with a marked top-left corner: blue grows to the right, green downwards, red
  // is high at the picture's top-left pixel only. 4:2:2 images carry it in the luma alone.
  void FillGradient() {
    for (int32_t y = 0; y < height(); ++y) {
      for (int32_t x = 0; x < width(); ++x) {
        uint8_t* p = At(x, y);
        if (layout_ == TestLayout::kYuyv) {
          p[0] = GradientLuma(x, y);
          p[1] = 128;  // U for even x, V for odd x
        } else {
          p[0] = GradientBlue(x);
          p[1] = GradientGreen(y);
          p[2] = x == 0 && y == 0 ? 250 : 30;
          if (TestBytesPerPixel(layout_) == 4) p[3] = 255;
        }
      }
    }
  }
  static uint8_t GradientBlue(int32_t x) { return static_cast<uint8_t>(10 + 20 * x); }
  static uint8_t GradientGreen(int32_t y) { return static_cast<uint8_t>(10 + 20 * y); }
  static uint8_t GradientLuma(int32_t x, int32_t y) {
    return x == 0 && y == 0 ? 235 : static_cast<uint8_t>(20 + 12 * x + 24 * y);
  }

  PixelHeader header;
  ImageDescriptor descriptor;

 private:
  TestLayout layout_;
  bool bottomUp_;
  std::vector<uint8_t> bytes_;
  std::unique_ptr<GuardedBytes> guard_;
  size_t guardedBytes_ = 0;
};

// The converted frames of one media object: a fixed number of 32-bit images of one size.
//
// libswscale's vector code writes whole blocks of pixels, so a row whose width is not a
// multiple of the block is written past its end. Each image therefore gets what the scaler's
// own frames have: rows padded to 64 bytes (a multiple of 16 pixels) and a spare row after the
// last. Every image also ends at a page boundary in front of an inaccessible guard page, so a
// write that still ran past it faults at once instead of corrupting the heap.
// Thread: no lock; the media object guards its use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/PageMemory.h"

class PixelPool {
 public:
  static constexpr int32_t kRowAlignment = 64;

  // Null when the size is not positive, its bytes do not fit the address space, the memory
  // cannot be had or `images` is below 1.
  static std::unique_ptr<PixelPool> Create(int32_t width, int32_t height, int images);
  PixelPool(const PixelPool&) = delete;
  PixelPool& operator=(const PixelPool&) = delete;

  // The first byte of image `index` (its first stored row), aligned to kRowAlignment.
  uint8_t* Image(int index) const;
  int Images() const { return images_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // Bytes from one row to the next: width x 4 rounded up to kRowAlignment.
  int32_t Stride() const { return stride_; }

 private:
  PixelPool() = default;

  PageMemory memory_;
  size_t slotBytes_ = 0;    // one image's pages and its guard page
  size_t imageOffset_ = 0;  // from a slot's start to its image
  int images_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t stride_ = 0;
};

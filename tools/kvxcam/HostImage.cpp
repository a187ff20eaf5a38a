/*
 * Keeps one reusable pixel buffer and points the library's records at it, so a snapshot works once
 * Resize has run.
 */
#include "tools/kvxcam/HostImage.h"

#include <algorithm>

void HostImage::Resize(int32_t width, int32_t height) {
  width = std::clamp(width, 1, 8192);
  height = std::clamp(height, 1, 8192);
  if (width == header_.width && height == header_.height) return;
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  // The buffer never shrinks: after 1280x720 (3,686,400 bytes), a 640x480 picture uses the first
  // 1,228,800. Growing may move the storage, so header_.pixels is set after this line.
  if (pixels_.size() < bytes) pixels_.resize(bytes);
  std::fill(pixels_.begin(), pixels_.begin() + static_cast<ptrdiff_t>(bytes), uint8_t{0});
  header_ = PixelHeader{};
  header_.rowOrderTag = 0;  // rows from the top
  header_.stride = width * 4;
  header_.pixels = pixels_.data();
  header_.width = width;
  header_.height = height;
  header_.bytesPerPixel = 4;
  descriptor_ = ImageDescriptor{};
  descriptor_.formatTag = kDefaultFormatTag;
  descriptor_.layoutFlag = 1;
  descriptor_.width = width;
  descriptor_.height = height;
  descriptor_.displayWidth = width;
  descriptor_.displayHeight = height;
  descriptor_.pixelHeader = &header_;
}

bool HostImage::TakeSnapshot() { return header_.pixels != nullptr && KVX_DoSnapShot(&descriptor_) >= 0; }

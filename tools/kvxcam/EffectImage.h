// The two images of one effect call, read and checked once, in picture order: Row(0) is the
// picture's top row whichever way the image is stored, and RowStep() is the signed distance
// from one picture row to the next (negative for images stored bottom-up, as the library's
// frames are). libyuv takes such negative strides as they are, so effects can work on
// pictures upright without caring how they are stored.
// Thread: plain values, used on the thread that calls the effect.
#pragma once

#include <cstdint>

#include "tools/kvxcam/KvxHostApi.h"

struct EffectImage {
  uint8_t* pixels = nullptr;  // the first stored row
  int32_t stride = 0;         // bytes from one stored row to the next, positive
  int32_t width = 0;
  int32_t height = 0;
  bool bottomUp = false;

  uint8_t* Row(int32_t pictureRow) const {
    const int32_t stored = bottomUp ? height - 1 - pictureRow : pictureRow;
    return pixels + static_cast<intptr_t>(stored) * stride;
  }
  int32_t RowStep() const { return bottomUp ? -stride : stride; }
};

// Reads an image the library handed to an effect: false unless it has pixels, 4 bytes a
// pixel, a positive size and a stride that holds a row.
bool ReadEffectImage(const ImageDescriptor* descriptor, EffectImage* image);

// Both images of a frame set; false when either cannot be read.
bool ReadEffectFrameSet(const EffectFrameSet* set, EffectImage* input, EffectImage* output);

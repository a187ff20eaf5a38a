/*
 * Checks an effect's image descriptors before any row is touched and turns them into EffectImage
 * values; the frame set's reader applies the same checks to the input and the first output.
 */
#include "tools/kvxcam/EffectImage.h"

#include <cstdlib>

bool ReadEffectImage(const ImageDescriptor* descriptor, EffectImage* image) {
  if (descriptor == nullptr || descriptor->pixelHeader == nullptr) return false;
  const PixelHeader& header = *descriptor->pixelHeader;
  if (header.pixels == nullptr || header.bytesPerPixel != 4) return false;
  const int32_t width = header.width;
  // INT32_MIN has no positive counterpart, so it becomes 0 and is refused below. A height of -480
  // counts as 480; the row order comes from the tag, not the sign.
  const int32_t height = header.height == INT32_MIN ? 0 : std::abs(header.height);
  // The width limit comes before width * 4, which therefore cannot overflow.
  if (width <= 0 || height <= 0 || width > INT32_MAX / 4 || header.stride < width * 4) return false;
  image->pixels = header.pixels;
  image->stride = header.stride;
  image->width = width;
  image->height = height;
  image->bottomUp = header.rowOrderTag == kBottomUpTag;
  return true;
}

bool ReadEffectFrameSet(const EffectFrameSet* set, EffectImage* input, EffectImage* output) {
  if (set == nullptr || set->outputList == nullptr) return false;
  return ReadEffectImage(set->inputImage, input) && ReadEffectImage(set->outputList[0], output);
}

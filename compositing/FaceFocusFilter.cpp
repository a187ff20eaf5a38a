/*
 * Validates an input/output image pair and passes its pixels to MDShowFocus, reducing the
 * renderer's byte result to 1 or 0. Apply does the work; the other slots return constants or the
 * object itself. StagePairUsable is the gate shared with ToneAdjuster: after it returns true, both
 * stages follow the descriptor and header pointers without checking them again.
 */
#include "compositing/FaceFocusFilter.h"

#include "platform/Ostrel.h"

FaceFocusFilter::FaceFocusFilter(int32_t* status) {
  if (status != nullptr) *status = S_OK;
}

FaceFocusFilter::~FaceFocusFilter() = default;

int32_t FaceFocusFilter::SetOption(int32_t /*value*/) { return 1; }
int32_t FaceFocusFilter::QueryOption() { return 0; }
FaceFocusFilter* FaceFocusFilter::Self(int32_t /*value*/) { return this; }
int32_t FaceFocusFilter::QueryState() { return 0; }
int32_t FaceFocusFilter::QueryMode() { return 0; }

bool StagePairUsable(const EffectFrameSet* set, StrideRule rule) {
  if (set == nullptr || set->inputImage == nullptr || set->outputList == nullptr ||
      set->outputList[0] == nullptr) {
    return false;
  }
  const ImageDescriptor* in = set->inputImage;
  const ImageDescriptor* out = set->outputList[0];
  if (in->pixelHeader == nullptr || out->pixelHeader == nullptr) return false;
  const PixelHeader& inHeader = *in->pixelHeader;
  const PixelHeader& outHeader = *out->pixelHeader;
  if (inHeader.pixels == nullptr || outHeader.pixels == nullptr) return false;
  // The product is taken in 64 bits because width * 4 can overflow an int32. A 640-pixel row needs
  // a stride of at least 2560, so zero and negative strides fail here too.
  if (in->width <= 0 || in->height <= 0 ||
      static_cast<int64_t>(inHeader.stride) < static_cast<int64_t>(in->width) * 4)
    return false;
  // The output is written with the input's row count, and its stride or the input's.
  const bool strideFits = rule == StrideRule::kInputs
                              ? outHeader.stride == inHeader.stride
                              : static_cast<int64_t>(outHeader.stride) >= static_cast<int64_t>(in->width) * 4;
  return strideFits && outHeader.height >= in->height && outHeader.width >= in->width;
}

int32_t FaceFocusFilter::Apply(const EffectFrameSet* set) {
  if (set == nullptr) return 0;
  if (!StagePairUsable(set)) return 0;
  const ImageDescriptor* in = set->inputImage;
  const ImageDescriptor* out = set->outputList[0];
  // Only one stride is passed for both images, so this call relies on the default kInputs rule
  // having found them equal.
  const uint8_t result = MDShowFocus(in->pixelHeader->pixels, out->pixelHeader->pixels, in->width, in->height,
                                     in->pixelHeader->stride);
  return result != 0 ? 1 : 0;
}

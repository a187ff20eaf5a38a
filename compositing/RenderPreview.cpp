// The host's preview: the preview copy rendered into the host's image through the preview
// effect the host passes with each call. Runs on the host thread and takes no lock: it uses
// only its arguments and a temporary buffer.

#include "compositing/EffectCalls.h"
#include "compositing/EffectCompositor.h"
#include "compositing/FittedCopy.h"
#include "platform/uRovenna.h"

namespace {

HRESULT ProcessPreview(EffectObject* previewEffect, int32_t* flags, ImageDescriptor* from,
                       ImageDescriptor* to) {
  ImageDescriptor* outputs[1] = {to};
  EffectFrameSet set{};
  set.inputImage = from;
  set.outputList = outputs;
  int32_t unusedFlags = 0;
  return EffectProcess(previewEffect, 0, flags != nullptr ? flags : &unusedFlags, &set) != 0 ? S_OK : E_FAIL;
}

// An image with pixels to read or write: the host's preview effect is never handed less.
bool HasPixels(const ImageDescriptor* d) {
  return d->pixelHeader != nullptr && d->pixelHeader->pixels != nullptr && d->width > 0 && d->height > 0;
}

}  // namespace

HRESULT EffectCompositor::RenderPreview(ImageDescriptor* source, ImageDescriptor* target,
                                        EffectObject* previewEffect, int32_t* flags) {
  if (source == nullptr || target == nullptr || previewEffect == nullptr) return E_FAIL;
  if (!HasPixels(source) || !HasPixels(target)) return E_FAIL;
  try {
    if ((EffectGetFlags(previewEffect) & kEffectChoosesInputSize) != 0) {
      return RenderPreviewSized(source, target, previewEffect, flags);
    }
    source->displayWidth = source->width;
    source->displayHeight = source->height;
    target->displayWidth = target->width;
    target->displayHeight = target->height;
    return ProcessPreview(previewEffect, flags, source, target);
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT EffectCompositor::RenderPreviewSized(ImageDescriptor* source, ImageDescriptor* target,
                                             EffectObject* previewEffect, int32_t* flags) {
  const int32_t w = target->width;
  const int32_t h = target->height;
  // Without a size and an aspect there is no centred area to take (and no division to make).
  if (w <= 0 || h <= 0 || source->displayWidth <= 0 || source->displayHeight <= 0) return E_FAIL;
  const double d = static_cast<double>(source->displayWidth) / static_cast<double>(source->displayHeight);

  EffectFormatRequest request{};
  request.size = static_cast<int32_t>(sizeof(EffectFormatRequest));
  request.outputWidth = w;
  request.outputHeight = h;
  request.aspect = d;
  EffectNegotiateFormat(previewEffect, &request);
  // An input size without pixels (or past the frame limits) gives the effect nothing to read.
  if (!FrameSizeAllowed(request.inputWidth, request.inputHeight)) return E_FAIL;

  FrameBuffer temporary;
  if (temporary.ResizeWithDisplay(request.inputWidth, request.inputHeight, source->displayWidth,
                                  source->displayHeight) == 0) {
    return E_FAIL;
  }
  const PixelRect destination{0, 0, request.inputWidth, request.inputHeight};
  // The centred part of the picture that has its display aspect, found on the target's size.
  const PixelRect centred = CentredArea(w, h, source->displayWidth, source->displayHeight);
  // A picture that cannot be scaled leaves the temporary black; the effect still renders.
  (void)ResizeMapDibWithRect(*temporary.imageDescriptor, &destination, *source, &centred);
  return ProcessPreview(previewEffect, flags, temporary.imageDescriptor, target);
}

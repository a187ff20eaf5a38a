/*
 * Forwards the image calls, arguments unchanged, to the matching RovennaApi entries through
 * CallComponent or CallComponentVoid.
 */
#include "platform/uRovenna.h"

#include "platform/ComponentTable.h"

ImageDescriptor* RovennaCreateDescriptor() {
  return CallComponent(&RovennaApi::createDescriptor, static_cast<ImageDescriptor*>(nullptr));
}

void RovennaFreeDescriptor(ImageDescriptor* descriptor, int32_t flag) {
  CallComponentVoid(&RovennaApi::freeDescriptor, descriptor, flag);
}

// The descriptors are copies, so changes to their own fields do not reach the caller's records;
// the pixels they point to are shared.
HRESULT RovennaCopyImage(ImageDescriptor destination, ImageDescriptor source, int32_t flag) {
  return CallComponent(&RovennaApi::copyImage, E_FAIL, destination, source, flag);
}

HRESULT ResizeMapDibWithRect(ImageDescriptor destination, const PixelRect* destinationRect,
                             ImageDescriptor source, const PixelRect* sourceRect) {
  return CallComponent(&RovennaApi::resizeMapDibWithRect, E_FAIL, destination, destinationRect, source,
                       sourceRect);
}

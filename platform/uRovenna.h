// The image transfer component: image records, copies, conversions and scaling.
// Descriptors are passed by value, as the whole record; pixels are reached through the
// descriptor's pixelHeader. The real adapter (components/urovenna) is built on libyuv.
#pragma once

#include <cstdint>

#include "platform/ImageRecords.h"
#include "platform/Result.h"

struct RovennaApi {
  ImageDescriptor* (*createDescriptor)();
  void (*freeDescriptor)(ImageDescriptor* descriptor, int32_t flag);
  HRESULT (*copyImage)(ImageDescriptor destination, ImageDescriptor source, int32_t flag);
  // clang-format off
  HRESULT (*resizeMapDibWithRect)(ImageDescriptor destination, const PixelRect* destinationRect,
                                  ImageDescriptor source, const PixelRect* sourceRect);
  // clang-format on
};

// A new descriptor with every word 0; null only when the component is missing.
ImageDescriptor* RovennaCreateDescriptor();
void RovennaFreeDescriptor(ImageDescriptor* descriptor, int32_t flag);
// The whole source, scaled to the destination's width by height, in the destination's layout.
[[nodiscard]] HRESULT RovennaCopyImage(ImageDescriptor destination, ImageDescriptor source, int32_t flag);
// The source rectangle scaled, each axis on its own, onto the destination rectangle.
[[nodiscard]] HRESULT ResizeMapDibWithRect(ImageDescriptor destination, const PixelRect* destinationRect,
                                           ImageDescriptor source, const PixelRect* sourceRect);

// Installs the libyuv adapter (defined in components/urovenna).
void InstallRealRovenna();

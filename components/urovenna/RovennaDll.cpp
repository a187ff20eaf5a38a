// uRovenna.dll: the libyuv adapter behind the documented entry points (uRovenna.def).
#include "platform/uRovenna.h"

namespace {
// The comma expression gives the void call a value, so that initialising this constant runs the
// registration while the library's globals are set up, with no explicit call from the host. The
// constant itself is never read.
[[maybe_unused]] const bool g_installed = (InstallRealRovenna(), true);
}  // namespace

extern "C" {
ImageDescriptor* KvxRovennaCreateDescriptor() { return RovennaCreateDescriptor(); }
void KvxRovennaFreeDescriptor(ImageDescriptor* descriptor, int32_t flag) {
  RovennaFreeDescriptor(descriptor, flag);
}
HRESULT KvxRovennaCopyImage(ImageDescriptor destination, ImageDescriptor source, int32_t flag) {
  return RovennaCopyImage(destination, source, flag);
}
HRESULT KvxResizeMapDibWithRect(ImageDescriptor destination, const PixelRect* destinationRect,
                                ImageDescriptor source, const PixelRect* sourceRect) {
  return ResizeMapDibWithRect(destination, destinationRect, source, sourceRect);
}
}

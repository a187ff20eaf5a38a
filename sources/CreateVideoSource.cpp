/*
 * Builds the source object for the kind asked for and hands it to the caller, who must delete it.
 * A null or unknown kind, a failed allocation and a constructor that reports failure all give a
 * null pointer.
 */
#include <new>

#include "sources/CaptureDeviceSource.h"
#include "sources/MediaFileSource.h"
#include "sources/PictureSource.h"
#include "sources/VideoSource.h"

VideoSource* CreateVideoSource(const int32_t* kind, const SourceDescriptor* descriptor, int32_t width,
                               int32_t height, const HostWindow* window) {
  if (kind == nullptr) return nullptr;
  const int32_t which = *kind;  // read once
  HRESULT status = E_FAIL;
  VideoSource* source = nullptr;
  switch (which) {
    case kSourceCaptureDevice:
      source = new (std::nothrow) CaptureDeviceSource(descriptor, window, width, height, &status);
      break;
    case kSourceMediaFile:
      source = new (std::nothrow) MediaFileSource(descriptor, window, width, height, &status);
      break;
    case kSourceStillImage:
      source = new (std::nothrow) PictureSource(descriptor, window, width, height, &status);
      break;
    default:
      return nullptr;
  }
  if (source == nullptr) return nullptr;
  // The constructors report failure through status, so an object can exist and still be unusable.
  if (Failed(status)) {
    delete source;
    return nullptr;
  }
  return source;
}

/*
 * Offers the media library as plain functions, each passing its arguments to one TessaryApi entry
 * through CallComponent and keeping no state of its own. A handle from MINewCreateMediaObject is
 * what the object calls work on, until MIReleaseMediaObject gives it up. Functions returning
 * HRESULT supply E_FAIL as the failure result, while creation supplies 0, the handle for no
 * object.
 */
#include "platform/uTessary.h"

#include "platform/ComponentTable.h"

HRESULT MIInitialize(const MediaInitRecord* record) {
  return CallComponent(&TessaryApi::initialize, E_FAIL, record);
}

HRESULT MIUnInitialize() { return CallComponent(&TessaryApi::uninitialize, E_FAIL); }

// For 640 by 360, packedSize is (360 << 16) | 640 = 0x01680280. This wrapper does not write
// *result itself, so set it beforehand and test the returned handle too.
MediaObject MINewCreateMediaObject(const char16_t* path, uint32_t packedSize, int32_t outputFormat,
                                   HRESULT* result) {
  return CallComponent(&TessaryApi::newCreateMediaObject, static_cast<MediaObject>(0), path, packedSize,
                       outputFormat, result);
}

HRESULT MIGetDurations(MediaObject object, int32_t* durationMs, void* reserved) {
  return CallComponent(&TessaryApi::getDurations, E_FAIL, object, durationMs, reserved);
}

HRESULT MIGetMediaObjectInfo(MediaObject object, MediaObjectInfo* info) {
  return CallComponent(&TessaryApi::getMediaObjectInfo, E_FAIL, object, info);
}

HRESULT MIIsVideo(MediaObject object, int32_t* flag, void* reserved) {
  return CallComponent(&TessaryApi::isVideo, E_FAIL, object, flag, reserved);
}

HRESULT MIIsImage(MediaObject object, int32_t* flag) {
  return CallComponent(&TessaryApi::isImage, E_FAIL, object, flag);
}

HRESULT MIReleaseMediaObject(MediaObject object) {
  return CallComponent(&TessaryApi::releaseMediaObject, E_FAIL, object);
}

HRESULT MISetVideoState(MediaObject object, int32_t state, int32_t reserved) {
  return CallComponent(&TessaryApi::setVideoState, E_FAIL, object, state, reserved);
}

HRESULT MIVideoSeekTo(MediaObject object, int32_t positionMs) {
  return CallComponent(&TessaryApi::videoSeekTo, E_FAIL, object, positionMs);
}

HRESULT MIGetVideoFrameRate(MediaObject object, double* rate) {
  return CallComponent(&TessaryApi::getVideoFrameRate, E_FAIL, object, rate);
}

HRESULT MIGetVideoFrameSize(MediaObject object, int32_t* width, int32_t* height) {
  return CallComponent(&TessaryApi::getVideoFrameSize, E_FAIL, object, width, height);
}

HRESULT MIInitializeVideoStream(MediaObject object, int32_t width, int32_t height, int32_t outputFormat) {
  return CallComponent(&TessaryApi::initializeVideoStream, E_FAIL, object, width, height, outputFormat);
}

// The position is unsigned here but signed in MIVideoSeekTo; a negative one converts to a huge
// value, -1 becoming 4294967295.
HRESULT MIGetVideoFrameData(MediaObject object, ImageDescriptor* descriptor, uint32_t positionMs) {
  return CallComponent(&TessaryApi::getVideoFrameData, E_FAIL, object, descriptor, positionMs);
}

// Works from a path, so the caller has no handle to create or release.
HRESULT MIGetMediaFileInfomation(const char16_t* path, int32_t reserved, MediaFileInfo* info) {
  return CallComponent(&TessaryApi::getMediaFileInfomation, E_FAIL, path, reserved, info);
}

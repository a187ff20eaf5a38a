/*
 * Fakes the media library with free functions that read their script from g_fake and record what
 * they were asked. Calls that append to a list or count take the fake's lock, so several threads
 * may make them at once. The scripted answers are read as plain fields, and the functions need a
 * live FakeTessary because they use g_fake unchecked.
 */
#include "tests/fakes/FakeTessary.h"

#include <stdexcept>

#include "platform/ImageRecords.h"

namespace {

FakeTessary* g_fake = nullptr;

MediaObject Create(const char16_t* path, uint32_t packedSize, int32_t outputFormat, HRESULT* result) {
  std::lock_guard<std::mutex> guard(g_fake->lock);
  // Recorded before the scripted throw or failure, so attempts that fail are listed too. A null
  // path is stored as an empty string.
  g_fake->created.push_back(
      {path != nullptr ? std::u16string(path) : std::u16string(), packedSize, outputFormat});
  if (g_fake->createThrows) throw std::runtime_error("fake media library failure");
  // Result and handle are scripted separately, so a test can pair a failure code with a handle or
  // success with none.
  if (result != nullptr) *result = g_fake->createResult;
  return g_fake->createHandle;
}

HRESULT Durations(MediaObject, int32_t* durationMs, void*) {
  // The output is written only for a non-negative result, so after a failure the caller's variable
  // keeps its old value. The other queries here follow the same rule.
  if (g_fake->durationResult >= 0) *durationMs = g_fake->durationMs;
  return g_fake->durationResult;
}

HRESULT Info(MediaObject, MediaObjectInfo* info) {
  // Keeps the size the caller filled in before the call, for a test to check.
  g_fake->infoSizeSeen = info->size;
  if (g_fake->infoResult >= 0) info->seekBlocked = g_fake->infoSeekBlocked;
  return g_fake->infoResult;
}

HRESULT IsVideo(MediaObject, int32_t* flag, void*) {
  if (g_fake->isVideoResult >= 0) *flag = g_fake->isVideoFlag;
  return g_fake->isVideoResult;
}

HRESULT IsImage(MediaObject, int32_t* flag) {
  if (g_fake->isImageResult >= 0) *flag = g_fake->isImageFlag;
  return g_fake->isImageResult;
}

HRESULT Release(MediaObject object) {
  std::lock_guard<std::mutex> guard(g_fake->lock);
  // Only notes the handle, so a test can find missing or repeated releases.
  g_fake->released.push_back(object);
  return S_OK;
}

HRESULT State(MediaObject, int32_t state, int32_t) {
  std::lock_guard<std::mutex> guard(g_fake->lock);
  g_fake->states.push_back(state);
  return g_fake->stateResult;
}

HRESULT SeekTo(MediaObject, int32_t positionMs) {
  std::lock_guard<std::mutex> guard(g_fake->lock);
  g_fake->seeks.push_back(positionMs);
  return g_fake->seekResult;
}

HRESULT Rate(MediaObject, double* rate) {
  std::lock_guard<std::mutex> guard(g_fake->lock);
  // Counts failed queries as well.
  ++g_fake->rateCalls;
  if (g_fake->rateResult >= 0) *rate = g_fake->rate;
  return g_fake->rateResult;
}

HRESULT FrameSize(MediaObject, int32_t* width, int32_t* height) {
  if (g_fake->frameSizeResult >= 0) {
    *width = g_fake->frameWidth;
    *height = g_fake->frameHeight;
  }
  return g_fake->frameSizeResult;
}

HRESULT InitStream(MediaObject, int32_t width, int32_t height, int32_t outputFormat) {
  std::lock_guard<std::mutex> guard(g_fake->lock);
  g_fake->streamInits.push_back({width, height, outputFormat});
  return g_fake->initStreamResult;
}

HRESULT FrameData(MediaObject, ImageDescriptor* descriptor, uint32_t positionMs) {
  std::lock_guard<std::mutex> guard(g_fake->lock);
  g_fake->framePositions.push_back(positionMs);
  // The header lives in the fake and the descriptor only points to it, so it is overwritten by the
  // next call and must not be used after the fake is gone.
  g_fake->header = PixelHeader{kBottomUpTag, 64 * 4, nullptr, 64, 48, 0, 4};
  descriptor->formatTag = kBottomUpTag;
  descriptor->layoutFlag = 0;
  descriptor->width = 64;
  descriptor->height = 48;
  descriptor->displayWidth = g_fake->frameDisplayWidth;
  descriptor->displayHeight = g_fake->frameDisplayHeight;
  descriptor->pixelHeader = &g_fake->header;
  // The descriptor is filled in even when this result is a failure.
  return g_fake->frameDataResult;
}

// Leaves the caller's record untouched whatever the result.
HRESULT FileInfo(const char16_t*, int32_t, MediaFileInfo*) { return g_fake->fileInfoResult; }

const TessaryApi kFakeTessary = [] {
  TessaryApi api{};
  api.newCreateMediaObject = Create;
  api.getDurations = Durations;
  api.getMediaObjectInfo = Info;
  api.isVideo = IsVideo;
  api.isImage = IsImage;
  api.releaseMediaObject = Release;
  api.setVideoState = State;
  api.videoSeekTo = SeekTo;
  api.getVideoFrameRate = Rate;
  api.getVideoFrameSize = FrameSize;
  api.initializeVideoStream = InitStream;
  api.getVideoFrameData = FrameData;
  api.getMediaFileInfomation = FileInfo;
  return api;
}();

}  // namespace

// The table is installed before g_fake is set, so calls may start only once the constructor has
// finished.
FakeTessary::FakeTessary() : installed_(&kFakeTessary) { g_fake = this; }

// g_fake is cleared before installed_ is destroyed, so every user of the table must have stopped
// by now.
FakeTessary::~FakeTessary() { g_fake = nullptr; }

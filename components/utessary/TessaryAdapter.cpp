// The media library on FFmpeg: the initialisation pair, the table of media objects behind
// their handles, and every entry point. The library counts initialisations (the engine
// initialises on its host thread and on its worker) and keeps the file-open callback of the
// first for opening media files; without one, files go straight to the file opener.
// Threads: every entry point may be called from any thread. A handle is looked up under
// g_objectsMutex and the object is held for the length of the call, so a release on one
// thread never frees an object another thread is using. Handles are never reused.
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "components/utessary/MediaInput.h"
#include "components/utessary/MediaObject.h"
#include "platform/ComponentTable.h"
#include "platform/NeverDestroyed.h"
#include "platform/Os.h"
#include "platform/uTessary.h"

namespace {

std::mutex g_initMutex;
int g_initCount = 0;
FileOpenCallback g_fileOpen = nullptr;

std::mutex g_objectsMutex;
// Never destroyed: a worker may release its object while the process exits.
NeverDestroyed<std::unordered_map<MediaObject, std::shared_ptr<MediaObjectImpl>>> g_objects;
MediaObject g_nextHandle = 0x10000;

FileOpenCallback CurrentFileOpen() {
  std::lock_guard<std::mutex> lock(g_initMutex);
  return g_fileOpen;
}

std::shared_ptr<MediaObjectImpl> Find(MediaObject handle) {
  std::lock_guard<std::mutex> lock(g_objectsMutex);
  const auto it = g_objects->find(handle);
  return it == g_objects->end() ? nullptr : it->second;
}

// FFmpeg's messages go to the debugger output like the system's own, never to stderr.
void ForwardLog(void* context, int level, const char* format, va_list args) {
  if (level > AV_LOG_WARNING) return;
  char line[1024];
  int printPrefix = 1;
  if (av_log_format_line2(context, level, format, args, line, sizeof(line), &printPrefix) < 0) return;
  NoteFfmpegMessage(line);
  DebugOutput(line);
}

// Installed by the first call that can reach FFmpeg, not when the library loads: a host that
// only links the library keeps its own FFmpeg log.
void RouteFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(ForwardLog); });
}

HRESULT Initialize(const MediaInitRecord* record) {
  if (record == nullptr || record->size < static_cast<int32_t>(sizeof(int32_t))) return E_POINTER;
  RouteFfmpegLog();
  std::lock_guard<std::mutex> lock(g_initMutex);
  if (g_initCount == 0) g_fileOpen = record->fileOpen;
  ++g_initCount;
  return S_OK;
}

HRESULT Uninitialize() {
  std::lock_guard<std::mutex> lock(g_initMutex);
  if (g_initCount == 0) return S_FALSE;
  if (--g_initCount == 0) g_fileOpen = nullptr;
  return S_OK;
}

MediaObject NewCreateMediaObject(const char16_t* path, uint32_t packedSize, int32_t outputFormat,
                                 HRESULT* result) {
  RouteFfmpegLog();
  HRESULT local = E_FAIL;
  HRESULT* out = result != nullptr ? result : &local;
  *out = E_FAIL;
  try {
    if (path == nullptr) {
      *out = E_POINTER;
      return 0;
    }
    if (outputFormat != kMediaOutputFormatBgrx) {
      *out = E_INVALIDARG;
      return 0;
    }
    std::unique_ptr<MediaObjectImpl> created =
        MediaObjectImpl::Create(path, packedSize, CurrentFileOpen(), /*probeOnly=*/false, out);
    if (created == nullptr) return 0;
    std::shared_ptr<MediaObjectImpl> object(std::move(created));
    std::lock_guard<std::mutex> lock(g_objectsMutex);
    const MediaObject handle = g_nextHandle++;
    g_objects->emplace(handle, std::move(object));
    return handle;
  } catch (...) {
    *out = E_OUTOFMEMORY;
    return 0;
  }
}

HRESULT ReleaseMediaObject(MediaObject handle) {
  std::shared_ptr<MediaObjectImpl> object;
  {
    std::lock_guard<std::mutex> lock(g_objectsMutex);
    const auto it = g_objects->find(handle);
    if (it == g_objects->end()) return E_INVALIDARG;
    object = std::move(it->second);
    g_objects->erase(it);
  }
  object.reset();  // outside the table's lock: this joins the decode-ahead thread
  return S_OK;
}

// Runs `body` on the object behind `handle`; E_INVALIDARG for an unknown handle.
template <typename Body>
HRESULT WithObject(MediaObject handle, Body body) {
  try {
    std::shared_ptr<MediaObjectImpl> object = Find(handle);
    if (object == nullptr) return E_INVALIDARG;
    return body(*object);
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT GetDurations(MediaObject handle, int32_t* durationMs, void* /*reserved*/) {
  if (durationMs == nullptr) return E_POINTER;
  return WithObject(handle, [&](MediaObjectImpl& o) {
    *durationMs = o.DurationMs();
    return S_OK;
  });
}

HRESULT GetMediaObjectInfo(MediaObject handle, MediaObjectInfo* info) {
  if (info == nullptr) return E_POINTER;
  if (info->size != static_cast<int32_t>(sizeof(MediaObjectInfo))) return E_INVALIDARG;
  return WithObject(handle, [&](MediaObjectImpl& o) {
    o.FillInfo(info);
    return S_OK;
  });
}

HRESULT IsVideo(MediaObject handle, int32_t* flag, void* /*reserved*/) {
  if (flag == nullptr) return E_POINTER;
  return WithObject(handle, [&](MediaObjectImpl& o) {
    *flag = o.HasVideo() && !o.IsImage() ? 1 : 0;
    return S_OK;
  });
}

HRESULT IsImage(MediaObject handle, int32_t* flag) {
  if (flag == nullptr) return E_POINTER;
  return WithObject(handle, [&](MediaObjectImpl& o) {
    *flag = o.IsImage() ? 1 : 0;
    return S_OK;
  });
}

HRESULT SetVideoState(MediaObject handle, int32_t state, int32_t /*reserved*/) {
  return WithObject(handle, [&](MediaObjectImpl& o) { return o.SetState(state); });
}

HRESULT VideoSeekTo(MediaObject handle, int32_t positionMs) {
  return WithObject(handle, [&](MediaObjectImpl& o) { return o.SeekTo(positionMs); });
}

HRESULT GetVideoFrameRate(MediaObject handle, double* rate) {
  if (rate == nullptr) return E_POINTER;
  return WithObject(handle, [&](MediaObjectImpl& o) {
    if (!o.HasVideo()) return kMediaNoVideo;
    *rate = o.FrameRate();
    return S_OK;
  });
}

HRESULT GetVideoFrameSize(MediaObject handle, int32_t* width, int32_t* height) {
  if (width == nullptr || height == nullptr) return E_POINTER;
  return WithObject(handle, [&](MediaObjectImpl& o) {
    if (!o.HasVideo()) return kMediaNoVideo;
    *width = o.Width();
    *height = o.Height();
    return S_OK;
  });
}

HRESULT InitializeVideoStream(MediaObject handle, int32_t width, int32_t height, int32_t outputFormat) {
  if (outputFormat != kMediaOutputFormatBgrx) return E_INVALIDARG;
  return WithObject(handle, [&](MediaObjectImpl& o) { return o.InitializeStream(width, height); });
}

HRESULT GetVideoFrameData(MediaObject handle, ImageDescriptor* descriptor, uint32_t positionMs) {
  if (descriptor == nullptr) return E_POINTER;
  return WithObject(handle, [&](MediaObjectImpl& o) { return o.FrameData(descriptor, positionMs); });
}

// Answers whether the file holds a video or a still image that decodes; audio-only and
// unreadable files fail.
HRESULT GetMediaFileInfomation(const char16_t* path, int32_t /*reserved*/, MediaFileInfo* info) {
  if (path == nullptr || info == nullptr) return E_POINTER;
  try {
    RouteFfmpegLog();
    HRESULT result = E_FAIL;
    std::unique_ptr<MediaObjectImpl> object =
        MediaObjectImpl::Create(path, 0, CurrentFileOpen(), /*probeOnly=*/true, &result);
    if (object == nullptr) return result < 0 ? result : E_FAIL;
    if (result < 0) return result;
    MediaObjectInfo facts{};
    facts.size = static_cast<int32_t>(sizeof(facts));
    object->FillInfo(&facts);
    std::memset(info, 0, sizeof(*info));
    info->size = static_cast<int32_t>(sizeof(*info));
    info->hasVideo = facts.hasVideo;
    info->isImage = facts.isImage;
    info->width = facts.width;
    info->height = facts.height;
    info->durationMs = facts.durationMs;
    info->frameRateMilli = facts.frameRateMilli;
    std::memcpy(info->formatName, facts.formatName, sizeof(info->formatName));
    std::memcpy(info->codecName, facts.codecName, sizeof(info->codecName));
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

const TessaryApi kRealTessary = [] {
  TessaryApi api{};
  api.initialize = Initialize;
  api.uninitialize = Uninitialize;
  api.newCreateMediaObject = NewCreateMediaObject;
  api.getDurations = GetDurations;
  api.getMediaObjectInfo = GetMediaObjectInfo;
  api.isVideo = IsVideo;
  api.isImage = IsImage;
  api.releaseMediaObject = ReleaseMediaObject;
  api.setVideoState = SetVideoState;
  api.videoSeekTo = VideoSeekTo;
  api.getVideoFrameRate = GetVideoFrameRate;
  api.getVideoFrameSize = GetVideoFrameSize;
  api.initializeVideoStream = InitializeVideoStream;
  api.getVideoFrameData = GetVideoFrameData;
  api.getMediaFileInfomation = GetMediaFileInfomation;
  return api;
}();

}  // namespace

void InstallRealTessary() { Component<TessaryApi>::Install(&kRealTessary); }

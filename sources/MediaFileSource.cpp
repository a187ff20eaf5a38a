#include "sources/MediaFileSource.h"

#include <cstring>

#include "compositing/FrameBuffer.h"
#include "platform/Utf16.h"

namespace {

// The wanted size as the library takes it: height in the upper 16 bits, width in the lower.
uint32_t PackSize(int32_t width, int32_t height) {
  return ((static_cast<uint32_t>(height) & 0xFFFFu) << 16) | (static_cast<uint32_t>(width) & 0xFFFFu);
}

}  // namespace

MediaFileSource::MediaFileSource(const SourceDescriptor* source, const HostWindow* /*window*/,
                                 int32_t wantedWidth, int32_t wantedHeight, HRESULT* status)
    : width(wantedWidth), height(wantedHeight), descriptor{} {
  if (source != nullptr) std::memcpy(&descriptor, source, sizeof(descriptor));
  pathTerminated = BoundedLength16(descriptor.path, kSourcePathCapacity) < kSourcePathCapacity;
  if (status != nullptr) *status = S_OK;
}

MediaFileSource::~MediaFileSource() { (void)MediaFileSource::Close(); }  // no one to tell

int32_t MediaFileSource::IsSameSource(const int32_t* /*kind*/, const SourceDescriptor* other) {
  if (other == nullptr) return 0;
  // Code units up to and including the terminator, never past the field.
  for (size_t i = 0; i < kSourcePathCapacity; ++i) {
    if (other->path[i] != descriptor.path[i]) return 0;
    if (descriptor.path[i] == u'\0') return 1;
  }
  return 1;
}

HRESULT MediaFileSource::Open(FrameBuffer* frames) {
  // A second Open lets go of the first object rather than losing it.
  if (mediaObject.load() != 0) {
    (void)MIReleaseMediaObject(mediaObject.load());  // let go of either way
    mediaObject.store(0);
  }
  HRESULT result = E_FAIL;
  if (!pathTerminated) return result;
  MediaObject object = 0;
  try {
    object =
        MINewCreateMediaObject(descriptor.path, PackSize(width, height), kMediaOutputFormatBgrx, &result);
  } catch (...) {
    object = 0;
  }
  mediaObject.store(object);
  // No object is a failure whatever result came with it (a library that raised its
  // exception after answering success, or one that answered success with nothing).
  if (object == 0) return result < 0 ? result : E_FAIL;
  // An object that came with a failure stays held until Close.
  if (result < 0) return result;

  int32_t duration = 0;
  HRESULT r = MIGetDurations(object, &duration, nullptr);
  if (r < 0) return r;
  durationMs.store(duration);
  if (duration < kMinimumDurationMs) return E_FAIL;

  seekBlocked = 1;
  MediaObjectInfo info{};
  info.size = static_cast<int32_t>(sizeof(MediaObjectInfo));
  if (MIGetMediaObjectInfo(object, &info) >= 0) seekBlocked = info.seekBlocked;

  int32_t flag = 0;
  if (MIIsVideo(object, &flag, nullptr) >= 0 && flag != 0) {
    kind.store(kSourceMediaFile);
  } else if (MIIsImage(object, &flag) >= 0 && flag != 0) {
    kind.store(kSourceStillImage);
  } else {
    kind.store(kSourceOtherMedia);
  }
  ClockReset();
  if (frames != nullptr) frames->Reset();
  return S_OK;
}

HRESULT MediaFileSource::Close() {
  const MediaObject object = mediaObject.exchange(0);
  if (object != 0) (void)MIReleaseMediaObject(object);  // let go of either way
  ClockReset();
  return S_OK;
}

HRESULT MediaFileSource::SetVideoState(int32_t state) {
  const MediaObject object = mediaObject.load();
  if (object == 0) return S_FALSE;
  return MISetVideoState(object, state, 0);
}

HRESULT MediaFileSource::Stop() {
  ClockStop();
  return SetVideoState(0);
}

HRESULT MediaFileSource::Pause() {
  ClockPause();
  return SetVideoState(1);
}

HRESULT MediaFileSource::Run() {
  ClockStart();
  return SetVideoState(2);
}

HRESULT MediaFileSource::Seek(int32_t targetMs) {
  if (seekBlocked != 0) return E_FAIL;
  const HRESULT r = MIVideoSeekTo(mediaObject.load(), targetMs);
  if (r >= 0) ClockSeek(static_cast<uint32_t>(targetMs));
  return r;
}

double MediaFileSource::GetFrameRate() {
  if (GetKind() == kSourceStillImage) return 15.0;
  double rate = 0.0;
  if (MIGetVideoFrameRate(mediaObject.load(), &rate) < 0) return 25.0;
  return rate;
}

HRESULT MediaFileSource::ShowSetupDialog(const HostWindow* /*parent*/) { return S_OK; }

HRESULT MediaFileSource::GetPosition(int32_t* position) {
  if (position == nullptr) return E_POINTER;
  *position = static_cast<int32_t>(positionMs);
  return S_OK;
}

HRESULT MediaFileSource::GetDuration(int32_t* duration) {
  if (duration == nullptr) return E_POINTER;
  *duration = durationMs.load();
  return S_OK;
}

HRESULT MediaFileSource::ReadFrame(FrameBuffer* frames) {
  const MediaObject object = mediaObject.load();
  if (object == 0 || frames == nullptr || frames->imageDescriptor == nullptr) return E_FAIL;
  if (kind.load() == kSourceMediaFile) {
    AdvanceClock();
    // The video has ended once the clock reaches the duration (unsigned: a clock wrapped
    // below zero also counts as past the end).
    if (positionMs >= static_cast<uint32_t>(durationMs.load())) return E_FAIL;
  }
  ImageDescriptor* image = frames->imageDescriptor;
  const HRESULT r = MIGetVideoFrameData(object, image, positionMs);
  if (image->displayWidth == 0 || image->displayHeight == 0) {
    image->displayWidth = image->width;
    image->displayHeight = image->height;
  }
  // The picture lives in the library's memory: the buffer's own pixels are let go.
  frames->Reset();
  frames->pixelHeader.rowOrderTag = image->formatTag;
  return r;
}

HRESULT MediaFileSource::SetOutputSize(int32_t* outWidth, int32_t* outHeight) {
  if (outWidth == nullptr || outHeight == nullptr) return E_POINTER;
  if (*outWidth == width && *outHeight == height) return S_OK;
  width = *outWidth;
  height = *outHeight;
  const MediaObject object = mediaObject.load();
  if (object == 0) return S_FALSE;

  int32_t flag = 0;
  HRESULT r = MIIsVideo(object, &flag, nullptr);
  if (r < 0 || flag == 0) r = MIIsImage(object, &flag);
  if (r < 0 || flag == 0) return r;

  int32_t fileWidth = 0;
  int32_t fileHeight = 0;
  r = MIGetVideoFrameSize(object, &fileWidth, &fileHeight);
  if (r >= 0) {
    // Small files count as 320 by 240, so that a small video is scaled up to that size.
    if (fileWidth < 320 && fileHeight < 240) {
      fileWidth = 320;
      fileHeight = 240;
    }
    // A wanted size larger than the file in both directions is brought down, keeping its
    // aspect, until it touches the file's size. A file without a size is left alone.
    if (fileWidth > 0 && fileHeight > 0 && width > fileWidth && height > fileHeight) {
      if (width / fileWidth > height / fileHeight) {
        *outHeight = static_cast<int32_t>(height * (static_cast<double>(fileWidth) / width));
        *outWidth = fileWidth;
      } else {
        *outWidth = static_cast<int32_t>(width * (static_cast<double>(fileHeight) / height));
        *outHeight = fileHeight;
      }
    }
  }
  return MIInitializeVideoStream(object, *outWidth, *outHeight, kMediaOutputFormatBgrx);
}

HRESULT MediaFileSource::GetOutputSize(int32_t* /*width*/, int32_t* /*height*/) { return S_OK; }

int32_t MediaFileSource::GetKind() { return kind.load(); }

HRESULT MediaFileSource::SetEventCallback(HostEventCallback /*callback*/) { return S_OK; }

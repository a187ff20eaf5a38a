#include "sources/PictureSource.h"

#include <cstring>

#include "compositing/FrameBuffer.h"
#include "platform/Utf16.h"

PictureSource::PictureSource(const SourceDescriptor* source, const HostWindow* /*window*/,
                             int32_t wantedWidth, int32_t wantedHeight, HRESULT* status) {
  HRESULT result = E_FAIL;
  if (source != nullptr) std::memcpy(&descriptor, source, sizeof(descriptor));
  pictureObject = Drav0CreateObj(kPictureObjectCode);
  width = wantedWidth;
  height = wantedHeight;
  if (pictureObject != nullptr) result = S_OK;
  if (status != nullptr) *status = result;
}

// The component keeps the decoded picture in its object; releasing it frees that memory.
PictureSource::~PictureSource() {
  if (pictureObject != nullptr) Drav0ReleaseObj(pictureObject);
  pictureObject = nullptr;
}

int32_t PictureSource::IsSameSource(const int32_t* /*kind*/, const SourceDescriptor* other) {
  if (other == nullptr) return 0;
  // The paths as texts: code unit by code unit up to the terminator, within the field.
  for (size_t i = 0; i < kSourcePathCapacity; ++i) {
    if (descriptor.path[i] != other->path[i]) return 0;
    if (descriptor.path[i] == u'\0') return 1;
  }
  return 1;
}

int32_t PictureSource::Stride24(int32_t pictureWidth) {
  return static_cast<int32_t>(((static_cast<int64_t>(pictureWidth) * 24 + 31) / 32) * 4);
}

// Steps 1 to 3 of an open: the path handed over, the record filled, the object asked to
// decode. A path not terminated within its field is never handed over.
int32_t PictureSource::OpenPicture() {
  if (BoundedLength16(descriptor.path, kSourcePathCapacity) >= kSourcePathCapacity) return -1;
  char16_t pathBuffer[kPicturePathUnits] = {};
  dravStrCopy(pathBuffer, descriptor.path);
  PictureOpenRecord record{};
  record.size = sizeof(PictureOpenRecord);
  record.word2 = 512;
  record.word3 = 2;
  record.word5 = 2;
  record.width = width;
  record.height = height;
  record.word8 = 1;
  return Drav0Inter(pictureObject, kPictureInterface, kPictureCmdOpen, &record, pathBuffer);
}

HRESULT PictureSource::Open(FrameBuffer* /*frames*/) {
  int32_t r = -1;
  try {
    r = OpenPicture();
  } catch (...) {
    r = -1;
  }
  ClockReset();
  return r == 0 ? S_OK : E_FAIL;
}

HRESULT PictureSource::Close() { return S_OK; }
HRESULT PictureSource::Stop() { return S_OK; }
HRESULT PictureSource::Pause() { return S_OK; }
HRESULT PictureSource::Run() { return S_OK; }
HRESULT PictureSource::Seek(int32_t /*positionMs*/) { return S_OK; }
double PictureSource::GetFrameRate() { return 10.0; }
HRESULT PictureSource::ShowSetupDialog(const HostWindow* /*parent*/) { return S_OK; }

HRESULT PictureSource::GetPosition(int32_t* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<int32_t>(positionMs);
  return S_OK;
}

HRESULT PictureSource::GetDuration(int32_t* out) {
  if (out == nullptr) return E_POINTER;
  *out = durationMs;
  return S_OK;
}

// Draws the decoded picture anew. When the component gives no size (no picture decoded),
// the FrameBuffer is left as it was; a drawing that fails answers E_FAIL, the buffer then
// laid out for the picture but not drawn.
HRESULT PictureSource::ReadFrame(FrameBuffer* frames) {
  if (pictureObject == nullptr || frames == nullptr) return E_FAIL;
  int32_t size[2] = {0, 0};
  if (Drav0Inter(pictureObject, kPictureInterface, kPictureCmdGetSize, nullptr, size) != 0) return E_FAIL;
  const int32_t w = size[0];
  const int32_t h = size[1];
  if (w <= 0 || h <= 0) return E_FAIL;
  if (frames->Resize(w, h) == 0 || frames->pixelHeader.pixels == nullptr) return E_FAIL;
  const int32_t stride = Stride24(w);
  // Resize keeps memory that another source laid out tighter (a capture source's 3 bytes a
  // pixel without padding); the padded rows must fit, so such memory is replaced.
  if (static_cast<uint64_t>(frames->capacity) < static_cast<uint64_t>(stride) * static_cast<uint64_t>(h)) {
    frames->Reset();
    if (frames->Resize(w, h) == 0 || frames->pixelHeader.pixels == nullptr) return E_FAIL;
  }
  ImageDescriptor* d = frames->imageDescriptor;
  d->layoutFlag = 0;
  d->formatTag = kDefaultFormatTag;
  frames->pixelHeader.stride = stride;
  frames->pixelHeader.rowOrderTag = kBottomUpTag;
  frames->pixelHeader.bytesPerPixel = 3;
  d->pixelHeader = &frames->pixelHeader;

  PictureRenderRecord record{};
  record.kind = 2;
  record.pixels = frames->pixelHeader.pixels;
  record.width = w;
  record.height = h;
  record.bitsPerPixel = 24;
  record.stride = stride;
  if (Drav0Inter(pictureObject, kPictureInterface, kPictureCmdRender, nullptr, &record) != 0) return E_FAIL;
  return S_OK;
}

HRESULT PictureSource::SetOutputSize(int32_t* wantedWidth, int32_t* wantedHeight) {
  if (wantedWidth == nullptr || wantedHeight == nullptr) return E_POINTER;
  if (*wantedWidth == width && *wantedHeight == height) return S_OK;
  width = *wantedWidth;
  height = *wantedHeight;
  return Open(nullptr);
}

HRESULT PictureSource::GetOutputSize(int32_t* /*width*/, int32_t* /*height*/) { return S_OK; }
int32_t PictureSource::GetKind() { return kSourceStillImage; }
HRESULT PictureSource::SetEventCallback(HostEventCallback /*callback*/) { return S_OK; }

// The picture component on this platform. Handles are numbers, never addresses: a handle
// that was released or never given is answered with a failure instead of being followed.
// Each object keeps its decoded picture between calls and serialises calls on itself; the
// table of live objects has its own lock, never held while a picture decodes.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "components/dravcore/DravStrCopy.h"
#include "components/dravcore/PictureDecoder.h"
#include "platform/ComponentTable.h"
#include "platform/DravCore.h"
#include "platform/NeverDestroyed.h"
#include "platform/Utf16.h"

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kFailed = -1;

struct Picture {
  std::mutex mutex;
  DecodedPicture decoded;  // empty until an open succeeds; emptied by a failed open
};

std::mutex g_objectsMutex;
// Never destroyed: a worker may release its picture while the process exits.
NeverDestroyed<std::map<uintptr_t, std::shared_ptr<Picture>>> g_objects;
uintptr_t g_nextHandle = 1;

std::shared_ptr<Picture> Find(PictureObject object) {
  std::lock_guard<std::mutex> lock(g_objectsMutex);
  auto it = g_objects->find(reinterpret_cast<uintptr_t>(object));
  return it == g_objects->end() ? nullptr : it->second;
}

PictureObject CreateObj(uint32_t code) {
  if (code != kPictureObjectCode) return nullptr;
  try {
    auto picture = std::make_shared<Picture>();
    std::lock_guard<std::mutex> lock(g_objectsMutex);
    const uintptr_t handle = g_nextHandle++;
    g_objects->emplace(handle, std::move(picture));
    return reinterpret_cast<PictureObject>(handle);
  } catch (...) {
    return nullptr;
  }
}

void ReleaseObj(PictureObject object) {
  std::shared_ptr<Picture> last;  // freed after the lock is let go
  std::lock_guard<std::mutex> lock(g_objectsMutex);
  auto it = g_objects->find(reinterpret_cast<uintptr_t>(object));
  if (it == g_objects->end()) return;
  last = std::move(it->second);
  g_objects->erase(it);
}

int32_t Open(Picture& picture, const PictureOpenRecord* record, const char16_t* pathBuffer) {
  picture.decoded = DecodedPicture{};
  if (record == nullptr || pathBuffer == nullptr ||
      record->size != static_cast<int32_t>(sizeof(PictureOpenRecord))) {
    return kFailed;
  }
  const int32_t boxWidth = record->width;
  const int32_t boxHeight = record->height;
  if (boxWidth <= 0 || boxHeight <= 0 || boxWidth > kPictureMaxBoxSide || boxHeight > kPictureMaxBoxSide ||
      static_cast<uint64_t>(boxWidth) * static_cast<uint64_t>(boxHeight) > kPictureMaxPixels) {
    return kFailed;
  }
  std::string path;
  if (!PathField16ToUtf8(pathBuffer, kPicturePathUnits, path)) return kFailed;
  std::vector<uint8_t> bytes;
  if (!ReadPictureFile(path, bytes)) return kFailed;
  DecodedPicture decoded;
  if (!DecodePictureBytes(bytes.data(), bytes.size(), boxWidth, boxHeight, decoded)) return kFailed;
  picture.decoded = std::move(decoded);
  return kOk;
}

int32_t GetSize(const Picture& picture, int32_t* size) {
  if (size == nullptr || picture.decoded.bgr.empty()) return kFailed;
  size[0] = picture.decoded.width;
  size[1] = picture.decoded.height;
  return kOk;
}

// Draws the picture's rows bottom-up at the record's stride, zeroing each row's padding.
// The record must describe exactly the picture's size.
int32_t Render(const Picture& picture, PictureRenderRecord* record) {
  const DecodedPicture& d = picture.decoded;
  if (record == nullptr || d.bgr.empty() || record->pixels == nullptr || record->bitsPerPixel != 24 ||
      record->width != d.width || record->height != d.height) {
    return kFailed;
  }
  const size_t rowBytes = static_cast<size_t>(d.width) * 3u;
  if (record->stride < 0 || static_cast<size_t>(record->stride) < rowBytes) return kFailed;
  const size_t stride = static_cast<size_t>(record->stride);
  for (int32_t y = 0; y < d.height; ++y) {
    uint8_t* row = record->pixels + static_cast<size_t>(d.height - 1 - y) * stride;
    std::memcpy(row, d.bgr.data() + static_cast<size_t>(y) * rowBytes, rowBytes);
    if (stride > rowBytes) std::memset(row + rowBytes, 0, stride - rowBytes);
  }
  return kOk;
}

int32_t Inter(PictureObject object, int32_t interfaceNumber, int32_t command, const void* in, void* out) {
  if (interfaceNumber != kPictureInterface) return kFailed;
  std::shared_ptr<Picture> picture = Find(object);
  if (picture == nullptr) return kFailed;
  try {
    std::lock_guard<std::mutex> lock(picture->mutex);
    switch (command) {
      case kPictureCmdOpen:
        return Open(*picture, static_cast<const PictureOpenRecord*>(in), static_cast<const char16_t*>(out));
      case kPictureCmdGetSize:
        return GetSize(*picture, static_cast<int32_t*>(out));
      case kPictureCmdRender:
        return Render(*picture, static_cast<PictureRenderRecord*>(out));
      default:
        return kFailed;
    }
  } catch (...) {
    return kFailed;
  }
}

const DravCoreApi kRealDravCore = {CreateObj, Inter, ReleaseObj, DravStrCopy};

}  // namespace

void InstallRealDravCore() { Component<DravCoreApi>::Install(&kRealDravCore); }

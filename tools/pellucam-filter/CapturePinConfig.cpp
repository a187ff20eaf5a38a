// The pin's stream format (IAMStreamConfig) and category (IKsPropertySet).
#include <cstring>

#include "tools/pellucam-filter/CameraReader.h"
#include "tools/pellucam-filter/CapturePin.h"
#include "tools/pellucam-filter/PellucamFilter.h"

// Peeks at the camera on each call, so the list can differ from one call to the next. The camera's
// interval is used if it reports one; its size goes to OfferedSizes only once it has produced a
// frame, when the width is above 0.
std::vector<VideoFormat> CapturePin::Offered() const {
  CameraState camera;
  const bool running = CameraReader::Peek(&camera);
  const FrameSize current{camera.width, camera.height};
  const int64_t interval = running && camera.timePerFrame > 0 ? camera.timePerFrame : kDefaultTimePerFrame;
  std::vector<VideoFormat> formats;
  // Pixel formats vary fastest: with four of them, index 5 is the second size in its second
  // format.
  for (const FrameSize& size : OfferedSizes(running && camera.width > 0 ? &current : nullptr)) {
    for (PixelFormat f : kPixelFormats) formats.push_back({f, size.width, size.height, true, interval});
  }
  return formats;
}

HRESULT STDMETHODCALLTYPE CapturePin::SetFormat(AM_MEDIA_TYPE* type) {
  ComPtr<IPin> reconnect;
  ComPtr<IFilterGraph> graph;
  {
    FilterLock lock(filter_);
    if (type == nullptr) {
      formatSet_ = false;  // back to the first offered format at the next connection
      return S_OK;
    }
    if (!Accepts(*type, nullptr)) return VFW_E_INVALIDMEDIATYPE;
    if (filter_.State() != State_Stopped) return VFW_E_NOT_STOPPED;
    try {
      // Stored before any reconnect, because Connect then takes `chosen_` as the pin's only
      // candidate.
      chosen_ = MediaType(*type);
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    formatSet_ = true;
    if (!connected_ || MediaTypeFits(*type, connection_.get())) return S_OK;
    // Connected in another format: the graph connects the pin again (outside our lock, as
    // it calls back into the pin).
    if (connected_->QueryAccept(type) != S_OK) return VFW_E_INVALIDMEDIATYPE;
    // Both references are taken under the lock and keep the graph and this pin's filter alive for
    // the call made after it is released.
    graph = ComPtr<IFilterGraph>::Share(filter_.Graph());
    reconnect = ComPtr<IPin>::Share(static_cast<IPin*>(this));
  }
  return graph ? graph->Reconnect(reconnect.get()) : VFW_E_NOT_IN_GRAPH;
}

// The live connection wins over a format chosen by SetFormat, and that over the first offered one.
HRESULT STDMETHODCALLTYPE CapturePin::GetFormat(AM_MEDIA_TYPE** type) {
  if (type == nullptr) return E_POINTER;
  FilterLock lock(filter_);
  try {
    if (connected_) {
      *type = connection_.NewCopy();
    } else if (formatSet_) {
      *type = chosen_.NewCopy();
    } else {
      *type = MediaType(Offered().front()).NewCopy();
    }
  } catch (...) {
    *type = nullptr;
  }
  return *type != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CapturePin::GetNumberOfCapabilities(int* count, int* size) {
  if (count == nullptr || size == nullptr) return E_POINTER;
  FilterLock lock(filter_);
  try {
    // Kept as a snapshot, so the indexes the caller goes on to use still match the count if the
    // camera changes size in between.
    caps_ = Offered();
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  *count = static_cast<int>(caps_.size());
  *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CapturePin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
  if (type == nullptr || caps == nullptr) return E_POINTER;
  *type = nullptr;
  FilterLock lock(filter_);
  try {
    if (caps_.empty()) caps_ = Offered();  // a caller that did not count first
    // An index past the end finishes the caller's enumeration with S_FALSE and a null type.
    if (index < 0 || static_cast<size_t>(index) >= caps_.size()) return S_FALSE;
    *type = MediaType(caps_[static_cast<size_t>(index)]).NewCopy();
  } catch (...) {
    *type = nullptr;
  }
  if (*type == nullptr) return E_OUTOFMEMORY;
  VIDEO_STREAM_CONFIG_CAPS filled;
  FillStreamCaps(caps_[static_cast<size_t>(index)], &filled);
  std::memcpy(caps, &filled, sizeof(filled));  // the caller's buffer need not be aligned
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CapturePin::Set(REFGUID, DWORD, void*, DWORD, void*, DWORD) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE CapturePin::Get(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD dataBytes,
                                          DWORD* returned) {
  if (!IsEqualGUID(set, AMPROPSETID_Pin)) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (data == nullptr && returned == nullptr) return E_POINTER;
  // The size is reported before the buffer is checked: a caller with 8 bytes gets E_UNEXPECTED,
  // but can also learn that 16 are needed.
  if (returned != nullptr) *returned = sizeof(GUID);
  if (data == nullptr) return S_OK;  // the caller asked the size only
  if (dataBytes < sizeof(GUID)) return E_UNEXPECTED;
  std::memcpy(data, &PIN_CATEGORY_CAPTURE, sizeof(GUID));
  return S_OK;
}

// A null `support` is allowed; the return code alone then tells that the category is supported.
// Reading is the sole access named, in line with Set.
HRESULT STDMETHODCALLTYPE CapturePin::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  if (!IsEqualGUID(set, AMPROPSETID_Pin)) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (support != nullptr) *support = KSPROPERTY_SUPPORT_GET;
  return S_OK;
}

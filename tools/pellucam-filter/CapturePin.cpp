/*
 * Connects the filter's output to a downstream input pin and switches delivery on and off with the
 * filter's state. Connect gathers candidate types, TryConnect offers one to the receiver and
 * settles an allocator with it, and only a complete success is stored in the connection members.
 * Active later hands those members to the streaming thread, which Inactive ends. Connecting and
 * disconnecting take the filter's lock and need the filter stopped, so the allocator is not
 * exchanged while samples flow.
 */
#include "tools/pellucam-filter/CapturePin.h"

#include <cstring>

#include "tools/pellucam-filter/Enumerators.h"
#include "tools/pellucam-filter/PellucamFilter.h"
#include "tools/pellucam-filter/PinIdentity.h"

namespace {

// Samples in flight between the camera and the input pin.
constexpr long kBuffers = 3;

}  // namespace

CapturePin::CapturePin(PellucamFilter& filter) : filter_(filter) {}

CapturePin::~CapturePin() { Inactive(); }

// IUnknown is answered through IPin, so a caller gets the same identity pointer whichever
// interface it asks from; the three bases would otherwise give three.
HRESULT STDMETHODCALLTYPE CapturePin::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPin)) {
    *out = static_cast<IPin*>(this);
  } else if (IsEqualIID(iid, IID_IAMStreamConfig)) {
    *out = static_cast<IAMStreamConfig*>(this);
  } else if (IsEqualIID(iid, IID_IKsPropertySet)) {
    *out = static_cast<IKsPropertySet*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

// A reference to the pin is one to the filter, so holding just the pin keeps the whole filter
// alive.
ULONG STDMETHODCALLTYPE CapturePin::AddRef() { return filter_.AddRef(); }
ULONG STDMETHODCALLTYPE CapturePin::Release() { return filter_.Release(); }

bool CapturePin::Accepts(const AM_MEDIA_TYPE& type, VideoFormat* format) const {
  VideoFormat parsed;
  if (!ParseMediaType(type, &parsed)) return false;
  if (format != nullptr) *format = parsed;
  return true;
}

// A format set by SetFormat is the pin's only candidate; otherwise the offered ones are tried in
// order. A `type` from the caller, possibly partial, filters candidates through MediaTypeFits. The
// receiver's own proposals come last, and the first type that TryConnect completes wins.
HRESULT STDMETHODCALLTYPE CapturePin::Connect(IPin* receiver, const AM_MEDIA_TYPE* type) {
  if (receiver == nullptr) return E_POINTER;
  FilterLock lock(filter_);
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  if (filter_.State() != State_Stopped) return VFW_E_NOT_STOPPED;
  try {
    std::vector<MediaType> candidates;
    if (formatSet_) {
      candidates.push_back(chosen_);
    } else {
      for (const VideoFormat& f : Offered()) candidates.emplace_back(f);
      // A complete type the caller names that differs from ours only in what we do not
      // offer a choice of (its rate, say) is taken as it is.
      if (type != nullptr && Accepts(*type, nullptr)) candidates.emplace_back(*type);
    }
    for (const MediaType& candidate : candidates) {
      if (type != nullptr && !MediaTypeFits(*type, candidate.get())) continue;
      if (SUCCEEDED(TryConnect(receiver, candidate))) return S_OK;
    }
    // What the receiver proposes, when it is a picture we deliver.
    ComPtr<IEnumMediaTypes> theirs;
    if (SUCCEEDED(receiver->EnumMediaTypes(theirs.Out())) && theirs) {
      AM_MEDIA_TYPE* proposed = nullptr;
      ULONG got = 0;
      // The bound of 64 ends the search even if the receiver's enumerator never runs out.
      for (int i = 0; i < 64 && theirs->Next(1, &proposed, &got) == S_OK && got == 1; ++i) {
        // Copied and freed first, so the `continue` paths below have nothing left to free.
        const MediaType t(*proposed);
        DeleteMediaType(proposed);
        if (!Accepts(t.get(), nullptr) || (type != nullptr && !MediaTypeFits(*type, t.get()))) continue;
        if (formatSet_ && !MediaTypeFits(chosen_.get(), t.get())) continue;
        if (SUCCEEDED(TryConnect(receiver, t))) return S_OK;
      }
    }
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return VFW_E_NO_ACCEPTABLE_TYPES;
}

// The receiver must agree to the type before an allocator is settled with it. If that second step
// fails, the receiver's side is already connected and has to be disconnected again; this pin's
// members are still untouched then.
HRESULT CapturePin::TryConnect(IPin* receiver, const MediaType& type) {
  VideoFormat format;
  if (!Accepts(type.get(), &format)) return VFW_E_TYPE_NOT_ACCEPTED;
  HRESULT hr = receiver->ReceiveConnection(this, &type.get());
  if (FAILED(hr)) return hr;
  ComPtr<IMemInputPin> input = ComPtr<IPin>::Share(receiver).As<IMemInputPin>(IID_IMemInputPin);
  ComPtr<IMemAllocator> allocator;
  hr = input ? DecideAllocator(input.get(), format, &allocator) : E_NOINTERFACE;
  if (FAILED(hr)) {
    receiver->Disconnect();
    return hr;
  }
  connected_ = ComPtr<IPin>::Share(receiver);
  input_ = input;
  allocator_ = allocator;
  connection_ = type;
  connectionFormat_ = format;
  return S_OK;
}

// Raises the receiver's wishes to this pin's minimum: 1 buffer, 0 bytes and alignment 0 become 3
// buffers of one image each, aligned to 1, while a wish for 5 buffers stays 5. The receiver's
// allocator is tried first, then the system's memory allocator.
HRESULT CapturePin::DecideAllocator(IMemInputPin* input, const VideoFormat& format,
                                    ComPtr<IMemAllocator>* allocator) {
  ALLOCATOR_PROPERTIES want{};
  input->GetAllocatorRequirements(&want);  // a pin without requirements leaves them zero
  const long bytes = static_cast<long>(ImageBytes(format.format, format.width, format.height));
  want.cBuffers = want.cBuffers > kBuffers ? want.cBuffers : kBuffers;
  want.cbBuffer = want.cbBuffer > bytes ? want.cbBuffer : bytes;
  want.cbAlign = want.cbAlign > 0 ? want.cbAlign : 1;
  auto settle = [&](IMemAllocator* a) {
    ALLOCATOR_PROPERTIES got{};
    // The allocator may grant something other than was asked. Fewer than three buffers are
    // tolerated, but a buffer too small for one image is not.
    if (FAILED(a->SetProperties(&want, &got)) || got.cbBuffer < bytes || got.cBuffers < 1) return false;
    return SUCCEEDED(input->NotifyAllocator(a, FALSE));
  };
  ComPtr<IMemAllocator> theirs;
  if (SUCCEEDED(input->GetAllocator(theirs.Out())) && theirs && settle(theirs.get())) {
    *allocator = theirs;
    return S_OK;
  }
  ComPtr<IMemAllocator> ours;
  HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                reinterpret_cast<void**>(ours.Out()));
  if (FAILED(hr) || !ours) return FAILED(hr) ? hr : E_FAIL;
  if (!settle(ours.get())) return VFW_E_SIZENOTSET;
  *allocator = ours;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CapturePin::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

HRESULT STDMETHODCALLTYPE CapturePin::Disconnect() {
  FilterLock lock(filter_);
  if (filter_.State() != State_Stopped) return VFW_E_NOT_STOPPED;
  if (!connected_) return S_FALSE;
  if (allocator_) allocator_->Decommit();
  connected_.Reset();
  input_.Reset();
  allocator_.Reset();
  connection_ = MediaType();
  return S_OK;
}

// The copy adds the reference that Detach passes to the caller; when unconnected, the copy is
// empty and the caller gets null.
HRESULT STDMETHODCALLTYPE CapturePin::ConnectedTo(IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  FilterLock lock(filter_);
  *pin = ComPtr<IPin>(connected_).Detach();
  return *pin != nullptr ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT STDMETHODCALLTYPE CapturePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  FilterLock lock(filter_);
  if (!connected_) {
    std::memset(type, 0, sizeof(*type));
    return VFW_E_NOT_CONNECTED;
  }
  return connection_.CopyTo(type);
}

HRESULT STDMETHODCALLTYPE CapturePin::QueryPinInfo(PIN_INFO* info) {
  return DescribePin(info, &filter_, PINDIR_OUTPUT, kCapturePinName);
}

HRESULT STDMETHODCALLTYPE CapturePin::QueryDirection(PIN_DIRECTION* direction) {
  return PinDirection(direction, PINDIR_OUTPUT);
}

HRESULT STDMETHODCALLTYPE CapturePin::QueryId(LPWSTR* id) { return PinId(id, kCapturePinName); }

HRESULT STDMETHODCALLTYPE CapturePin::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  return Accepts(*type, nullptr) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CapturePin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (types == nullptr) return E_POINTER;
  try {
    std::vector<MediaType> list;
    for (const VideoFormat& f : Offered()) list.emplace_back(f);
    *types = NewMediaTypeEnumerator(list);
  } catch (...) {
    *types = nullptr;
  }
  return *types != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CapturePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE CapturePin::EndOfStream() { return E_UNEXPECTED; }
HRESULT STDMETHODCALLTYPE CapturePin::BeginFlush() { return E_UNEXPECTED; }
HRESULT STDMETHODCALLTYPE CapturePin::EndFlush() { return E_UNEXPECTED; }
HRESULT STDMETHODCALLTYPE CapturePin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

// The allocator is committed before the thread starts, because GetBuffer fails on an uncommitted
// one. If the thread cannot start, the commit is taken back.
HRESULT CapturePin::Active() {
  if (!connected_) return S_OK;  // an unconnected pin has nothing to deliver to
  HRESULT hr = allocator_->Commit();
  if (FAILED(hr)) return hr;
  hr = stream_.Start(input_.get(), allocator_.get(), connectionFormat_);
  if (FAILED(hr)) allocator_->Decommit();
  return hr;
}

// Stop comes first, as it joins the thread that uses the allocator. It returns early when no
// thread ran, so the Decommit here covers an allocator committed without one.
void CapturePin::Inactive() {
  stream_.Stop();
  if (allocator_) allocator_->Decommit();
}

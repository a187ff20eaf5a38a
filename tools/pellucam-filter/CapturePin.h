// The filter's one output pin, "Capture" (PIN_CATEGORY_CAPTURE): its media types, its
// connection and allocator, its stream format (IAMStreamConfig) and its category
// (IKsPropertySet). The pin lives inside its filter and counts its references there.
// A connection's size is what this client asks the camera for.
// Threads: any; connection and format changes under the filter's lock.
#pragma once

#include <vector>

#include "tools/pellucam-filter/CaptureStream.h"
#include "tools/pellucam-filter/ComPtr.h"
#include "tools/pellucam-filter/MediaTypes.h"

class PellucamFilter;

inline constexpr wchar_t kCapturePinName[] = L"Capture";  // its name and its id

class CapturePin final : public IPin, public IAMStreamConfig, public IKsPropertySet {
 public:
  explicit CapturePin(PellucamFilter& filter);
  ~CapturePin();

  // IUnknown: the filter's references.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IPin
  HRESULT STDMETHODCALLTYPE Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // IAMStreamConfig
  HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** type) override;
  HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* count, int* size) override;
  HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

  // IKsPropertySet
  HRESULT STDMETHODCALLTYPE Set(REFGUID set, DWORD id, void* instance, DWORD instanceBytes, void* data,
                                DWORD dataBytes) override;
  HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, void* instance, DWORD instanceBytes, void* data,
                                DWORD dataBytes, DWORD* returned) override;
  HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

  // The filter's state changes: Active when it leaves Stopped, Inactive when it stops.
  HRESULT Active();
  void Inactive();
  void Run(REFERENCE_TIME start, IReferenceClock* clock) { stream_.Run(start, clock); }
  void Pause() { stream_.Pause(); }
  void SetClock(IReferenceClock* clock) { stream_.SetClock(clock); }
  bool Connected() const { return static_cast<bool>(connected_); }

 private:
  // The formats offered now (the camera's current size first, each in the four subtypes), in
  // the order EnumMediaTypes and GetStreamCaps give them.
  std::vector<VideoFormat> Offered() const;
  // The format a connection makes: the one SetFormat chose, or the first offered.
  HRESULT TryConnect(IPin* receiver, const MediaType& type);
  HRESULT DecideAllocator(IMemInputPin* input, const VideoFormat& format, ComPtr<IMemAllocator>* allocator);
  bool Accepts(const AM_MEDIA_TYPE& type, VideoFormat* format) const;

  PellucamFilter& filter_;
  ComPtr<IPin> connected_;
  ComPtr<IMemInputPin> input_;
  ComPtr<IMemAllocator> allocator_;
  MediaType connection_;
  VideoFormat connectionFormat_;
  bool formatSet_ = false;  // SetFormat chose `chosen_`
  MediaType chosen_;
  std::vector<VideoFormat> caps_;  // what GetNumberOfCapabilities counted
  CaptureStream stream_;
};

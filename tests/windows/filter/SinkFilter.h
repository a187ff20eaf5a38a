// The tests' own sink: a filter with one input pin that accepts one picture format (a size, or
// any size), takes samples as a renderer would and keeps what the tests look at: how many
// came, their times and sizes, and a copy of the newest.
// Threads: the graph's and the source's streaming thread; the tests read through the
// methods below, which lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "tools/pellucam-filter/ComPtr.h"
#include "tools/pellucam-filter/MediaTypes.h"

struct SampleRecord {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  bool timed = false;
  long bytes = 0;
  bool discontinuity = false;
};

class SinkFilter;

class SinkPin final : public IPin, public IMemInputPin {
 public:
  explicit SinkPin(SinkFilter& filter) : filter_(filter) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count, long* done) override;
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_FALSE; }

 private:
  friend class SinkFilter;
  SinkFilter& filter_;
  ComPtr<IPin> connected_;
  ComPtr<IMemAllocator> allocator_;
  MediaType connection_;
};

class SinkFilter final : public IBaseFilter {
 public:
  // A sink that accepts `format`'s pixel format at its size (any size when its width is 0).
  static ComPtr<SinkFilter> Create(const VideoFormat& format);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD ms, FILTER_STATE* state) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;

  IPin* pin() { return &pin_; }
  // Waits at most `ms` until `count` samples came since the last Clear; false on timeout.
  bool WaitSamples(size_t count, uint32_t ms);
  // Forgets the samples so far.
  void Clear();
  std::vector<SampleRecord> Samples();
  // The newest sample's bytes and the connection's format.
  std::vector<uint8_t> Newest();
  VideoFormat Connected();

 private:
  friend class SinkPin;
  explicit SinkFilter(const VideoFormat& format) : pin_(*this), want_(format) {}
  bool Accepts(const AM_MEDIA_TYPE& type) const;
  void Take(IMediaSample* sample);

  std::atomic<ULONG> refs_{1};
  SinkPin pin_;
  VideoFormat want_;
  IFilterGraph* graph_ = nullptr;
  FILTER_STATE state_ = State_Stopped;
  ComPtr<IReferenceClock> clock_;

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<SampleRecord> samples_;
  std::vector<uint8_t> newest_;
};

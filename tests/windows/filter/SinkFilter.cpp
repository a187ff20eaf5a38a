/*
 * A DirectShow renderer with one input pin that records what it receives instead of showing it. A
 * source connects through ReceiveConnection, which asks Accepts, and then delivers through
 * Receive, which hands each sample to Take. Take stores a record and the newest bytes under the
 * mutex and wakes WaitSamples, so the test's thread can wait and then read copies while streaming
 * goes on. The pin shares the filter's reference count and mutex.
 */
#include "tests/windows/filter/SinkFilter.h"

#include <chrono>
#include <cstring>

#include "tools/pellucam-filter/Enumerators.h"
#include "tools/pellucam-filter/PinIdentity.h"

namespace {

constexpr wchar_t kPinName[] = L"In";

}  // namespace

HRESULT STDMETHODCALLTYPE SinkPin::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // IPin and IMemInputPin each carry an IUnknown. COM compares objects by that pointer, so
  // IUnknown has to be answered with the same base each time.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPin)) {
    *out = static_cast<IPin*>(this);
  } else if (IsEqualIID(iid, IID_IMemInputPin)) {
    *out = static_cast<IMemInputPin*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

// The pin is a member of the filter and cannot outlive it, so a reference to the pin keeps the
// whole filter alive.
ULONG STDMETHODCALLTYPE SinkPin::AddRef() { return filter_.AddRef(); }
ULONG STDMETHODCALLTYPE SinkPin::Release() { return filter_.Release(); }

HRESULT STDMETHODCALLTYPE SinkPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (connector == nullptr || type == nullptr) return E_POINTER;
  // Accepts does not take the mutex, so it can be called with the lock held.
  std::lock_guard<std::mutex> lock(filter_.mutex_);
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  if (!filter_.Accepts(*type)) return VFW_E_TYPE_NOT_ACCEPTED;
  // This reference to the source's pin lasts until Disconnect.
  connected_ = ComPtr<IPin>::Share(connector);
  connection_ = MediaType(*type);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE SinkPin::Disconnect() {
  std::lock_guard<std::mutex> lock(filter_.mutex_);
  // S_FALSE tells the caller that there was nothing to disconnect.
  if (!connected_) return S_FALSE;
  connected_.Reset();
  allocator_.Reset();
  connection_ = MediaType();
  return S_OK;
}

// Detach on a copy gives the caller a reference of its own and leaves connected_ in place. Without
// a connection the caller gets null along with the error.
HRESULT STDMETHODCALLTYPE SinkPin::ConnectedTo(IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(filter_.mutex_);
  *pin = ComPtr<IPin>(connected_).Detach();
  return *pin != nullptr ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT STDMETHODCALLTYPE SinkPin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(filter_.mutex_);
  if (!connected_) return VFW_E_NOT_CONNECTED;
  return connection_.CopyTo(type);
}

HRESULT STDMETHODCALLTYPE SinkPin::QueryPinInfo(PIN_INFO* info) {
  return DescribePin(info, &filter_, PINDIR_INPUT, kPinName);
}

HRESULT STDMETHODCALLTYPE SinkPin::QueryDirection(PIN_DIRECTION* direction) {
  return PinDirection(direction, PINDIR_INPUT);
}

HRESULT STDMETHODCALLTYPE SinkPin::QueryId(LPWSTR* id) { return PinId(id, kPinName); }

// A refusal is S_FALSE, which SUCCEEDED takes for a yes, so callers must compare with S_OK.
HRESULT STDMETHODCALLTYPE SinkPin::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  return filter_.Accepts(*type) ? S_OK : S_FALSE;
}

// With an empty list the type has to come from the source or from the caller of ConnectDirect.
HRESULT STDMETHODCALLTYPE SinkPin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (types == nullptr) return E_POINTER;
  *types = NewMediaTypeEnumerator({});  // a renderer that proposes nothing of its own
  return *types != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE SinkPin::GetAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  *allocator = nullptr;
  return VFW_E_NO_ALLOCATOR;  // the source brings its own
}

// The read-only flag is ignored because Take only reads from samples.
HRESULT STDMETHODCALLTYPE SinkPin::NotifyAllocator(IMemAllocator* allocator, BOOL) {
  if (allocator == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(filter_.mutex_);
  allocator_ = ComPtr<IMemAllocator>::Share(allocator);
  return S_OK;
}

// Runs on the source's delivering thread and takes samples in whatever state the filter is. The
// bytes are copied before it returns and the sample is not held, so the source can reuse its
// buffer.
HRESULT STDMETHODCALLTYPE SinkPin::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  filter_.Take(sample);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE SinkPin::ReceiveMultiple(IMediaSample** samples, long count, long* done) {
  if (samples == nullptr || done == nullptr) return E_POINTER;
  for (long i = 0; i < count; ++i) filter_.Take(samples[i]);
  *done = count;
  return S_OK;
}

// The filter has to live on the heap, because the last Release deletes it.
ComPtr<SinkFilter> SinkFilter::Create(const VideoFormat& format) {
  return ComPtr<SinkFilter>::Adopt(new SinkFilter(format));
}

HRESULT STDMETHODCALLTYPE SinkFilter::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // These interfaces form a single line of inheritance, so one pointer serves them all.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPersist) || IsEqualIID(iid, IID_IMediaFilter) ||
      IsEqualIID(iid, IID_IBaseFilter)) {
    *out = static_cast<IBaseFilter*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE SinkFilter::Release() {
  // The result is kept in a local, since refs_ is gone after the delete.
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE SinkFilter::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = CLSID_NULL;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE SinkFilter::Stop() {
  state_ = State_Stopped;
  return S_OK;
}
// Reports the pause as complete at once. A renderer that returns S_FALSE here makes the graph wait
// for its first sample.
HRESULT STDMETHODCALLTYPE SinkFilter::Pause() {
  state_ = State_Paused;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE SinkFilter::Run(REFERENCE_TIME) {
  state_ = State_Running;
  return S_OK;
}
// The timeout is not needed, as each state change is finished when its call returns.
HRESULT STDMETHODCALLTYPE SinkFilter::GetState(DWORD, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = state_;
  return S_OK;
}
// The clock is only kept for GetSyncSource. Take does not consult it, so samples are recorded on
// arrival and not at their start times.
HRESULT STDMETHODCALLTYPE SinkFilter::SetSyncSource(IReferenceClock* clock) {
  clock_ = ComPtr<IReferenceClock>::Share(clock);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE SinkFilter::GetSyncSource(IReferenceClock** clock) {
  if (clock == nullptr) return E_POINTER;
  *clock = ComPtr<IReferenceClock>(clock_).Detach();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE SinkFilter::EnumPins(IEnumPins** pins) {
  if (pins == nullptr) return E_POINTER;
  *pins = NewPinEnumerator({ComPtr<IPin>::Share(&pin_)});
  return *pins != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The id is the one QueryId gives out, so a pin saved by id can be found again.
HRESULT STDMETHODCALLTYPE SinkFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (id == nullptr || pin == nullptr) return E_POINTER;
  *pin = nullptr;
  if (std::wcscmp(id, kPinName) != 0) return VFW_E_NOT_FOUND;
  *pin = ComPtr<IPin>::Share(&pin_).Detach();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE SinkFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (info == nullptr) return E_POINTER;
  std::memset(info->achName, 0, sizeof(info->achName));
  info->pGraph = graph_;
  // The caller of QueryFilterInfo must release pGraph, so it gets a reference of its own.
  if (graph_ != nullptr) graph_->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE SinkFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR) {
  // Kept without AddRef: the graph already holds its filters, and a counted pointer back would
  // keep both alive forever. The graph passes null when the filter leaves it.
  graph_ = graph;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE SinkFilter::QueryVendorInfo(LPWSTR* info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}

// The pixel format must match, while the size counts only when want_.width is not 0. With 320x240
// wanted, 640x480 is refused; with width 0 both pass. Row order is not compared.
bool SinkFilter::Accepts(const AM_MEDIA_TYPE& type) const {
  VideoFormat f;
  if (!ParseMediaType(type, &f) || f.format != want_.format) return false;
  return want_.width == 0 || (f.width == want_.width && f.height == want_.height);
}

void SinkFilter::Take(IMediaSample* sample) {
  SampleRecord r;
  // S_OK means that both times are set. A sample with only a start time gives another success code
  // and counts as untimed.
  r.timed = sample->GetTime(&r.start, &r.stop) == S_OK;
  r.bytes = sample->GetActualDataLength();
  // The answer no is S_FALSE, also a success code, hence the comparison with S_OK.
  r.discontinuity = sample->IsDiscontinuity() == S_OK;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  std::lock_guard<std::mutex> lock(mutex_);
  // A sample without data leaves the previous picture in newest_ but is still recorded and counted
  // below.
  if (data != nullptr && r.bytes > 0) newest_.assign(data, data + r.bytes);
  samples_.push_back(r);
  arrived_.notify_all();
}

// The count is the total since the last Clear, not the number of new arrivals. With 3 samples
// recorded, a count of 3 returns true at once and 5 waits for two more. False means that the time
// ran out first.
bool SinkFilter::WaitSamples(size_t count, uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return samples_.size() >= count; });
}

void SinkFilter::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  samples_.clear();
  newest_.clear();
}

// Returns a copy, as Take may grow the vector at any moment. Samples and Newest lock separately,
// so a sample can arrive between the two calls.
std::vector<SampleRecord> SinkFilter::Samples() {
  std::lock_guard<std::mutex> lock(mutex_);
  return samples_;
}

std::vector<uint8_t> SinkFilter::Newest() {
  std::lock_guard<std::mutex> lock(mutex_);
  return newest_;
}

// Reads the agreed type and not want_, so it also tells the size when any size was accepted.
VideoFormat SinkFilter::Connected() {
  std::lock_guard<std::mutex> lock(mutex_);
  VideoFormat f;
  ParseMediaType(pin_.connection_.get(), &f);
  return f;
}

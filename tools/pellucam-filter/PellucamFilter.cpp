#include "tools/pellucam-filter/PellucamFilter.h"

#include <cstring>
#include <new>

#include "tools/pellucam-filter/ComModule.h"
#include "tools/pellucam-filter/Enumerators.h"

PellucamFilter* PellucamFilter::Create() { return new (std::nothrow) PellucamFilter(); }

PellucamFilter::PellucamFilter() : pin_(*this) {
  InitializeCriticalSection(&lock_);
  com_module::ObjectCreated();
}

PellucamFilter::~PellucamFilter() {
  pin_.Inactive();  // the stream thread ends before anything it uses goes
  DeleteCriticalSection(&lock_);
  com_module::ObjectDestroyed();
}

HRESULT STDMETHODCALLTYPE PellucamFilter::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPersist) || IsEqualIID(iid, IID_IMediaFilter) ||
      IsEqualIID(iid, IID_IBaseFilter)) {
    *out = static_cast<IBaseFilter*>(this);
  } else if (IsEqualIID(iid, IID_IAMFilterMiscFlags)) {
    *out = static_cast<IAMFilterMiscFlags*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE PellucamFilter::AddRef() { return ++refs_; }

ULONG STDMETHODCALLTYPE PellucamFilter::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE PellucamFilter::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = kPellucamFilterClsid;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PellucamFilter::Stop() {
  FilterLock lock(*this);
  if (state_ == State_Stopped) return S_OK;
  pin_.Inactive();
  state_ = State_Stopped;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PellucamFilter::Pause() {
  FilterLock lock(*this);
  if (state_ == State_Stopped) {
    const HRESULT hr = pin_.Active();
    if (FAILED(hr)) return hr;
  } else if (state_ == State_Running) {
    pin_.Pause();
  }
  state_ = State_Paused;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PellucamFilter::Run(REFERENCE_TIME start) {
  FilterLock lock(*this);
  if (state_ == State_Stopped) {
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  pin_.Run(start, clock_.get());
  state_ = State_Running;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PellucamFilter::GetState(DWORD, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  FilterLock lock(*this);
  *state = state_;
  // A live source has nothing to show before it runs.
  return state_ == State_Paused ? VFW_S_CANT_CUE : S_OK;
}

HRESULT STDMETHODCALLTYPE PellucamFilter::SetSyncSource(IReferenceClock* clock) {
  FilterLock lock(*this);
  clock_ = ComPtr<IReferenceClock>::Share(clock);
  pin_.SetClock(clock);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PellucamFilter::GetSyncSource(IReferenceClock** clock) {
  if (clock == nullptr) return E_POINTER;
  FilterLock lock(*this);
  *clock = ComPtr<IReferenceClock>(clock_).Detach();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PellucamFilter::EnumPins(IEnumPins** pins) {
  if (pins == nullptr) return E_POINTER;
  try {
    *pins = NewPinEnumerator({ComPtr<IPin>::Share(&pin_)});
  } catch (...) {
    *pins = nullptr;
  }
  return *pins != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE PellucamFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (id == nullptr || pin == nullptr) return E_POINTER;
  if (std::wcscmp(id, kCapturePinName) != 0) {
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
  }
  *pin = &pin_;
  pin_.AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PellucamFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (info == nullptr) return E_POINTER;
  FilterLock lock(*this);
  std::memcpy(info->achName, name_, sizeof(name_));
  info->pGraph = graph_;
  if (graph_ != nullptr) graph_->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PellucamFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  FilterLock lock(*this);
  graph_ = graph;
  std::memset(name_, 0, sizeof(name_));
  if (name != nullptr) {
    const size_t n = wcsnlen(name, MAX_FILTER_NAME - 1);
    std::memcpy(name_, name, n * sizeof(wchar_t));
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PellucamFilter::QueryVendorInfo(LPWSTR* info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  return E_NOTIMPL;
}

ULONG STDMETHODCALLTYPE PellucamFilter::GetMiscFlags() { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

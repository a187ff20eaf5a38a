// The camera as a DirectShow video capture source: "Pellucam Virtual Camera", one output pin
// (CapturePin). A live source: paused it delivers nothing and cannot cue (GetState answers
// VFW_S_CANT_CUE), running it delivers the camera's frames on the camera's clock.
// Threads: any (the graph calls from its threads); the state, the clock and the graph under
// lock_, a re-entrant lock the pin takes too.
#pragma once

#include <atomic>

#include "components/pellucam/CameraName.h"
#include "tools/pellucam-filter/CapturePin.h"
#include "tools/pellucam-filter/ComPtr.h"

// The filter's class: one for the 32-bit and the 64-bit filter.
inline constexpr GUID kPellucamFilterClsid = {
    0xf6d729af, 0x1379, 0x4150, {0xbc, 0xcd, 0x9b, 0x96, 0xbb, 0xab, 0x8a, 0x4f}};
// Listed under the camera's own name (wchar_t and char16_t are the same units on Windows).
inline const wchar_t* const kPellucamFilterName = reinterpret_cast<const wchar_t*>(kPellucamDeviceName);

class PellucamFilter final : public IBaseFilter, public IAMFilterMiscFlags {
 public:
  // A new filter with one reference; null when memory runs out.
  static PellucamFilter* Create();

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IPersist
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
  // IMediaFilter
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD ms, FILTER_STATE* state) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
  // IBaseFilter
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;
  // IAMFilterMiscFlags
  ULONG STDMETHODCALLTYPE GetMiscFlags() override;

  // For the pin.
  void Lock() { EnterCriticalSection(&lock_); }
  void Unlock() { LeaveCriticalSection(&lock_); }
  FILTER_STATE State() const { return state_; }
  IFilterGraph* Graph() const { return graph_; }

 private:
  PellucamFilter();
  ~PellucamFilter();

  std::atomic<ULONG> refs_{1};
  CRITICAL_SECTION lock_;
  FILTER_STATE state_ = State_Stopped;
  ComPtr<IReferenceClock> clock_;
  IFilterGraph* graph_ = nullptr;  // not referenced: the graph holds the filter
  wchar_t name_[MAX_FILTER_NAME] = {};
  CapturePin pin_;
};

// Holds the filter's lock for a scope.
class FilterLock {
 public:
  explicit FilterLock(PellucamFilter& filter) : filter_(filter) { filter_.Lock(); }
  ~FilterLock() { filter_.Unlock(); }
  FilterLock(const FilterLock&) = delete;
  FilterLock& operator=(const FilterLock&) = delete;

 private:
  PellucamFilter& filter_;
};

/*
 * Hands out one static class factory for the filter's class id, through which each successful
 * CreateInstance call makes a new filter.
 */
#include "tools/pellucam-filter/ClassFactory.h"

#include "tools/pellucam-filter/ComModule.h"
#include "tools/pellucam-filter/PellucamFilter.h"

namespace {

// One static factory: its references do not keep the DLL loaded, LockServer does.
class FilterFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constants: the object is static, so no Release may end it, and QueryInterface
  // above need not count.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    PellucamFilter* filter = PellucamFilter::Create();
    if (filter == nullptr) return E_OUTOFMEMORY;
    // The caller's reference comes from QueryInterface; releasing the creation reference leaves
    // that as the only one, or destroys the filter if the interface was refused.
    const HRESULT hr = filter->QueryInterface(iid, out);
    filter->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    com_module::Lock(lock != FALSE);
    return S_OK;
  }
};

FilterFactory g_factory;

}  // namespace

HRESULT GetFilterClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualCLSID(clsid, kPellucamFilterClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

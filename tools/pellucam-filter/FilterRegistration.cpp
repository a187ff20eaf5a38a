#include "tools/pellucam-filter/FilterRegistration.h"

#include <string>

#include "tools/pellucam-filter/ComModule.h"
#include "tools/pellucam-filter/ComPtr.h"
#include "tools/pellucam-filter/MediaTypes.h"
#include "tools/pellucam-filter/PellucamFilter.h"

namespace {

std::wstring GuidText(REFGUID guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

std::wstring ClassKey() { return L"CLSID\\" + GuidText(kPellucamFilterClsid); }

HRESULT SetText(HKEY key, const wchar_t* name, const std::wstring& value) {
  const LONG r = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  return HRESULT_FROM_WIN32(r);
}

// CLSID\{class} with the filter's name, and InprocServer32 naming this DLL.
HRESULT WriteClass() {
  const std::wstring path = com_module::OwnPath();
  if (path.empty()) return E_FAIL;
  HKEY key = nullptr;
  LONG r = RegCreateKeyExW(HKEY_CLASSES_ROOT, ClassKey().c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                           nullptr);
  if (r != ERROR_SUCCESS) return HRESULT_FROM_WIN32(r);
  HRESULT hr = SetText(key, nullptr, kPellucamFilterName);
  HKEY server = nullptr;
  if (SUCCEEDED(hr)) {
    r = RegCreateKeyExW(key, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &server, nullptr);
    hr = HRESULT_FROM_WIN32(r);
  }
  if (SUCCEEDED(hr)) hr = SetText(server, nullptr, path);
  if (SUCCEEDED(hr)) hr = SetText(server, L"ThreadingModel", L"Both");
  if (server != nullptr) RegCloseKey(server);
  RegCloseKey(key);
  return hr;
}

ComPtr<IFilterMapper2> Mapper() {
  ComPtr<IFilterMapper2> mapper;
  CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                   reinterpret_cast<void**>(mapper.Out()));
  return mapper;
}

HRESULT MapFilter() {
  ComPtr<IFilterMapper2> mapper = Mapper();
  if (!mapper) return REGDB_E_CLASSNOTREG;
  REGPINTYPES types[kPixelFormatCount];
  for (int i = 0; i < kPixelFormatCount; ++i) types[i] = {&MEDIATYPE_Video, &SubtypeOf(kPixelFormats[i])};
  REGFILTERPINS2 pin{};
  pin.dwFlags = REG_PINFLAG_B_OUTPUT;
  pin.cInstances = 1;
  pin.nMediaTypes = kPixelFormatCount;
  pin.lpMediaType = types;
  pin.clsPinCategory = &PIN_CATEGORY_CAPTURE;
  REGFILTER2 filter{};
  filter.dwVersion = 2;
  filter.dwMerit = MERIT_DO_NOT_USE;  // a source: programs pick it by name, never by merit
  filter.cPins2 = 1;
  filter.rgPins2 = &pin;
  return mapper->RegisterFilter(kPellucamFilterClsid, kPellucamFilterName, nullptr,
                                &CLSID_VideoInputDeviceCategory, nullptr, &filter);
}

// Deletes `path` under `root` when it holds neither values nor keys.
void DeleteIfEmpty(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  DWORD subkeys = 1;
  DWORD values = 1;
  const LONG r = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                  nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  if (r == ERROR_SUCCESS && subkeys == 0 && values == 0) RegDeleteKeyW(root, path.c_str());
}

// Runs `step` with COM initialised and, for the user, HKEY_CLASSES_ROOT pointed at the
// user's classes.
template <typename Step>
HRESULT InScope(RegistrationScope scope, Step step) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HKEY userClasses = nullptr;
  HRESULT hr = S_OK;
  if (scope == RegistrationScope::kUser) {
    const LONG r = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS,
                                   nullptr, &userClasses, nullptr);
    hr = HRESULT_FROM_WIN32(r);
    if (SUCCEEDED(hr)) hr = HRESULT_FROM_WIN32(RegOverridePredefKey(HKEY_CLASSES_ROOT, userClasses));
  }
  if (SUCCEEDED(hr)) hr = step();
  if (userClasses != nullptr) {
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    RegCloseKey(userClasses);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return hr;
}

HRESULT Unregister(RegistrationScope scope) {
  ComPtr<IFilterMapper2> mapper = Mapper();
  if (mapper) mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, kPellucamFilterClsid);
  const LONG r = RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKey().c_str());
  if (scope == RegistrationScope::kUser) {
    // The category's keys in the user's classes are there only for this filter.
    const std::wstring category = L"CLSID\\" + GuidText(CLSID_VideoInputDeviceCategory);
    DeleteIfEmpty(HKEY_CLASSES_ROOT, category + L"\\Instance");
    DeleteIfEmpty(HKEY_CLASSES_ROOT, category);
  }
  return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(r);
}

}  // namespace

HRESULT RegisterPellucamFilter(RegistrationScope scope) {
  return InScope(scope, [scope] {
    HRESULT hr = WriteClass();
    if (SUCCEEDED(hr)) hr = MapFilter();
    if (FAILED(hr)) Unregister(scope);  // nothing half made stays
    return hr;
  });
}

HRESULT UnregisterPellucamFilter(RegistrationScope scope) {
  return InScope(scope, [scope] { return Unregister(scope); });
}

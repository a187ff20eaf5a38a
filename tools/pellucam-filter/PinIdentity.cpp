#include "tools/pellucam-filter/PinIdentity.h"

#include <cstring>
#include <cwchar>

HRESULT DescribePin(PIN_INFO* info, IBaseFilter* filter, PIN_DIRECTION direction, const wchar_t* name) {
  if (info == nullptr) return E_POINTER;
  info->pFilter = filter;
  if (filter != nullptr) filter->AddRef();
  info->dir = direction;
  std::memset(info->achName, 0, sizeof(info->achName));
  const size_t n = wcsnlen(name, MAX_PIN_NAME - 1);
  std::memcpy(info->achName, name, n * sizeof(wchar_t));
  return S_OK;
}

HRESULT PinDirection(PIN_DIRECTION* out, PIN_DIRECTION direction) {
  if (out == nullptr) return E_POINTER;
  *out = direction;
  return S_OK;
}

HRESULT PinId(LPWSTR* id, const wchar_t* name) {
  if (id == nullptr) return E_POINTER;
  const size_t bytes = (std::wcslen(name) + 1) * sizeof(wchar_t);
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*id == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*id, name, bytes);
  return S_OK;
}

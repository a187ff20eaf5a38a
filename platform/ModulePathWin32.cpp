/*
 * Finds the module that contains an address and reads the path a module was loaded from, reporting
 * any failure as null or an empty string.
 */
#include "platform/Win32Headers.h"

#include <vector>

#include "platform/ModulePath.h"

void* ModuleHolding(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module)) {
    return nullptr;
  }
  return module;
}

std::u16string ModuleFilePath(void* module) {
  std::vector<wchar_t> raw(MAX_PATH);
  // A full buffer means the path was cut off, so the size doubles from 260 until the path fits; at
  // 33280 units it gives up.
  for (;;) {
    const DWORD n =
        GetModuleFileNameW(static_cast<HMODULE>(module), raw.data(), static_cast<DWORD>(raw.size()));
    if (n == 0) return {};
    if (n < raw.size()) return std::u16string(reinterpret_cast<const char16_t*>(raw.data()), n);
    if (raw.size() >= 32768) return {};
    raw.resize(raw.size() * 2);
  }
}

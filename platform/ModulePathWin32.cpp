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

void* LoadModuleBeside(const void* address, const char16_t* file) {
  void* self = ModuleHolding(address);
  if (self == nullptr || file == nullptr) return nullptr;
  std::u16string path = ModuleFilePath(self);
  const size_t slash = path.find_last_of(u"\\/");
  if (slash == std::u16string::npos) return nullptr;
  path.resize(slash + 1);
  path += file;
  return LoadLibraryExW(reinterpret_cast<const wchar_t*>(path.c_str()), nullptr,
                        LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* ModuleEntry(void* module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

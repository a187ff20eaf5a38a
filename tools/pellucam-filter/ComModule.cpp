/*
 * Keeps two atomic counters, objects and locks, which must both be zero before the DLL may unload,
 * and finds the DLL's path from an address inside it.
 */
#include "tools/pellucam-filter/ComModule.h"

#include <atomic>

namespace {

std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

}  // namespace

namespace com_module {

void ObjectCreated() { g_objects.fetch_add(1, std::memory_order_relaxed); }
// Release order pairs with the acquire in CanUnload, so a thread that reads zero also sees the
// destroying thread's earlier writes.
void ObjectDestroyed() { g_objects.fetch_sub(1, std::memory_order_release); }
void Lock(bool lock) { g_locks.fetch_add(lock ? 1 : -1, std::memory_order_relaxed); }
bool CanUnload() {
  return g_objects.load(std::memory_order_acquire) == 0 && g_locks.load(std::memory_order_acquire) == 0;
}

std::wstring OwnPath() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&OwnPath), &self)) {
    return {};
  }
  std::wstring path(MAX_PATH, L'\0');
  // A result as long as the buffer means truncation, so the buffer doubles: 260, 520 and so on up
  // to 33280, the last size tried.
  for (;;) {
    const DWORD n = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace com_module

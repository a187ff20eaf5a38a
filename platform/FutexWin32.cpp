// Waiting on a 32-bit word on Windows. Inside a registered shared mapping a word has a named
// manual-reset event: the waker sets it after changing the word (which releases every thread
// already waiting on it); a waiter resets it, checks the word again and only then sleeps. A
// second waiter's reset can still fall between another's check and its sleep, so a waiter
// never sleeps longer than kSliceMs before looking at the word again: a wake-up lost that way
// costs at most one slice. Any other word is process-local and uses WaitOnAddress.
#include "platform/Win32Headers.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Futex.h"

namespace {

constexpr uint32_t kSliceMs = 10;

struct Region {
  const uint8_t* base;
  size_t bytes;
  std::string name;
  std::mutex mutex;
  std::map<size_t, HANDLE> events;  // by offset; closed with the region
  ~Region() {
    for (auto& [offset, handle] : events) CloseHandle(handle);
  }
};

std::mutex g_regionsMutex;
std::vector<std::shared_ptr<Region>>& Regions() {
  static auto* regions = new std::vector<std::shared_ptr<Region>>();  // lives as long as the process
  return *regions;
}

std::shared_ptr<Region> FindRegion(const void* word, size_t* offset) {
  const auto* at = static_cast<const uint8_t*>(word);
  std::lock_guard<std::mutex> lock(g_regionsMutex);
  for (const std::shared_ptr<Region>& r : Regions()) {
    if (at >= r->base && at + sizeof(uint32_t) <= r->base + r->bytes) {
      *offset = static_cast<size_t>(at - r->base);
      return r;
    }
  }
  return nullptr;
}

// The region's event for the word at `offset`, created or opened on first use; null when
// the system refuses it.
HANDLE WordEvent(Region& region, size_t offset) {
  std::lock_guard<std::mutex> lock(region.mutex);
  auto it = region.events.find(offset);
  if (it != region.events.end()) return it->second;
  std::u16string name;
  const std::string utf8 = region.name + "#" + std::to_string(offset);
  name.assign(utf8.begin(), utf8.end());  // shared names are ASCII
  HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, reinterpret_cast<const wchar_t*>(name.c_str()));
  if (handle != nullptr) region.events.emplace(offset, handle);
  return handle;
}

}  // namespace

void RegisterSharedWords(const void* base, size_t bytes, const std::string& name) {
  auto region = std::make_shared<Region>();
  region->base = static_cast<const uint8_t*>(base);
  region->bytes = bytes;
  region->name = name;
  std::lock_guard<std::mutex> lock(g_regionsMutex);
  Regions().push_back(std::move(region));
}

void UnregisterSharedWords(const void* base) {
  std::lock_guard<std::mutex> lock(g_regionsMutex);
  auto& regions = Regions();
  for (auto it = regions.begin(); it != regions.end(); ++it) {
    if ((*it)->base == base) {
      regions.erase(it);
      return;
    }
  }
}

WaitResult FutexWait(std::atomic<uint32_t>* word, uint32_t expected, uint32_t ms) {
  const DWORD limit = ms == kInfinite ? INFINITE : ms;
  size_t offset = 0;
  std::shared_ptr<Region> region = FindRegion(word, &offset);
  if (region == nullptr) {
    if (WaitOnAddress(word, &expected, sizeof(expected), limit)) return WaitResult::kSignalled;
    return GetLastError() == ERROR_TIMEOUT ? WaitResult::kTimeout : WaitResult::kFailed;
  }
  HANDLE event = WordEvent(*region, offset);
  if (event == nullptr) return WaitResult::kFailed;
  const uint64_t deadline = MonotonicMs() + ms;
  for (;;) {
    if (word->load(std::memory_order_seq_cst) != expected) return WaitResult::kSignalled;
    ResetEvent(event);
    if (word->load(std::memory_order_seq_cst) != expected) return WaitResult::kSignalled;
    uint32_t slice = kSliceMs;
    if (ms != kInfinite) {
      const uint64_t now = MonotonicMs();
      if (now >= deadline) return WaitResult::kTimeout;
      if (deadline - now < slice) slice = static_cast<uint32_t>(deadline - now);
    }
    const DWORD r = WaitForSingleObject(event, slice);
    if (r == WAIT_OBJECT_0) return WaitResult::kSignalled;
    if (r != WAIT_TIMEOUT) return WaitResult::kFailed;
  }
}

void FutexWakeAll(std::atomic<uint32_t>* word) {
  size_t offset = 0;
  std::shared_ptr<Region> region = FindRegion(word, &offset);
  if (region == nullptr) {
    WakeByAddressAll(word);
    return;
  }
  HANDLE event = WordEvent(*region, offset);
  if (event != nullptr) SetEvent(event);
}

uint64_t MonotonicMs() { return GetTickCount64(); }

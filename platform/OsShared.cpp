// The parts of the OS layer that are the same on every platform: the replaceable clock, the
// test's executable path, the debug sink. Each platform's file (OsPosix.cpp, OsWin32.cpp)
// supplies what lies beneath them (platform/OsReal.h).
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/NeverDestroyed.h"
#include "platform/Os.h"
#include "platform/OsReal.h"
#include "platform/Utf16.h"

// ---- Clock -------------------------------------------------------------------------------

namespace {

// Borrowed, not owned: an installed clock must stay alive until it is replaced and calls already
// using it have returned. Null selects the system clock.
std::atomic<OsClock*> g_clock{nullptr};

}  // namespace

uint32_t TickCount() {
  // Loaded once, so the null test and the call use the same clock even if SetOsClock runs in
  // between.
  OsClock* clock = g_clock.load(std::memory_order_acquire);
  return clock != nullptr ? clock->Now() : OsRealTickCount();
}

void SleepMs(uint32_t ms) {
  OsClock* clock = g_clock.load(std::memory_order_acquire);
  if (clock != nullptr)
    clock->Sleep(ms);
  else
    OsRealSleep(ms);
}

void SetOsClock(OsClock* clock) { g_clock.store(clock, std::memory_order_release); }

// ---- Executable path ---------------------------------------------------------------------

namespace {

std::mutex g_pathMutex;
NeverDestroyed<std::string> g_pathOverride;

}  // namespace

void SetExecutablePathForTest(std::string_view utf8Path) {
  std::lock_guard<std::mutex> lock(g_pathMutex);
  g_pathOverride->assign(utf8Path);
}

size_t ExecutablePath(char16_t* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  std::string override;
  {
    std::lock_guard<std::mutex> lock(g_pathMutex);
    override = *g_pathOverride;
  }
  std::u16string wide;
  if (!override.empty()) {
    if (!Utf8ToUtf16(override, wide)) wide.clear();
  } else {
    wide = OsRealExecutablePath();
  }
  if (wide.empty() || wide.size() + 1 > capacity) {
    buffer[0] = u'\0';
    return 0;
  }
  std::memcpy(buffer, wide.data(), wide.size() * sizeof(char16_t));
  buffer[wide.size()] = u'\0';
  return wide.size();
}

// ---- Debug output ------------------------------------------------------------------------

namespace {

// A worker may still write while the process exits: the sink is never destroyed.
std::mutex g_debugMutex;
NeverDestroyed<DebugSink> g_debugSink;

}  // namespace

bool OsDebugToStderr() {
  // The environment is read at the first call only; later changes to the variable have no effect.
  static const bool enabled = [] {
    const char* value = std::getenv("KVX_DEBUG");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  return enabled;
}

void SetDebugSink(DebugSink sink) {
  std::lock_guard<std::mutex> lock(g_debugMutex);
  *g_debugSink = std::move(sink);
}

void DebugOutput(std::string_view text) {
  std::lock_guard<std::mutex> lock(g_debugMutex);
  if (*g_debugSink) {
    (*g_debugSink)(text);
  } else {
    OsRealDebugOutput(text);
  }
}

void DebugOutputW(std::u16string_view text) {
  std::string utf8;
  Utf16ToUtf8(text, utf8);
  DebugOutput(utf8);
}

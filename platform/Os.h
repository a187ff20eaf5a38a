// The OS layer: the few kernel objects the system needs, with the semantics it relies on,
// implemented on POSIX (OsPosix.cpp). Every type here is safe to use from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/Result.h"
#include "platform/ThreadAnnotations.h"

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

enum class WaitResult { kSignalled, kTimeout, kFailed };

// An event in the manner of a kernel event: manual reset stays signalled until Reset;
// auto reset releases exactly one waiter and falls back to not signalled.
class Event {
 public:
  Event(bool manualReset, bool initiallySignalled);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // Waits at most `ms` milliseconds of real time (kInfinite: no limit).
  WaitResult Wait(uint32_t ms);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A re-entrant lock: the owning thread may enter it again.
class KVX_LOCKABLE CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() KVX_ACQUIRE();
  void Leave() KVX_RELEASE();
  bool TryEnter() KVX_TRY_ACQUIRE(true);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class KVX_SCOPED_LOCKABLE ScopedLock {
 public:
  explicit ScopedLock(CriticalSection& cs) KVX_ACQUIRE(cs) : cs_(cs) { cs_.Enter(); }
  ~ScopedLock() KVX_RELEASE() { cs_.Leave(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  CriticalSection& cs_;
};

// A thread that is created suspended: its entry runs only after Resume. Destroying a Thread
// that has not been joined detaches it (a thread cannot be killed safely on POSIX).
class Thread {
 public:
  using Entry = int32_t (*)(void* parameter);

  // Returns null when no thread can be created.
  static std::unique_ptr<Thread> CreateSuspended(Entry entry, void* parameter);
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Raises the thread's priority as far as the OS permits; never fails the thread. A
  // time-critical thread stays in the normal scheduling class: the nice value is lowered
  // step by step to the lowest the process may set. Returns the nice value in force.
  int RaisePriority();
  void Resume();
  // Waits at most `ms` for the thread to end. kSignalled: it ended, and ExitCode is valid.
  WaitResult Join(uint32_t ms);
  int32_t ExitCode() const;
  uint32_t Id() const;
  bool IsCurrent() const;

  struct State;  // opaque; shared with the running thread

 private:
  Thread();
  std::shared_ptr<State> state_;
};

// The system tick count: milliseconds that wrap after 2^32, and the sleep that goes with it.
// Both go through one clock that tests can replace.
class OsClock {
 public:
  virtual ~OsClock() = default;
  virtual uint32_t Now() = 0;
  virtual void Sleep(uint32_t ms) = 0;
};

uint32_t TickCount();
void SleepMs(uint32_t ms);
// Installs a clock for TickCount and SleepMs; null restores the real one. The clock must
// outlive its installation.
void SetOsClock(OsClock* clock);

// Full path of the running executable as NUL-terminated UTF-16 into `buffer` of `capacity`
// code units. Returns the length without the terminator, or 0 when it cannot be read or
// does not fit (nothing truncated is ever returned).
size_t ExecutablePath(char16_t* buffer, size_t capacity);
// The separators between a path's directories: '/' and, on Windows, '\\' as well.
inline constexpr bool IsPathSeparator(char16_t c) {
#ifdef _WIN32
  return c == u'/' || c == u'\\';
#else
  return c == u'/';
#endif
}
// Tests may pretend the executable lives elsewhere (UTF-8 path; empty string restores).
void SetExecutablePathForTest(std::string_view utf8Path);

// Debugger output. Silent by default; written to stderr when KVX_DEBUG=1; tests capture it
// by installing a sink (null restores the default).
void DebugOutput(std::string_view text);
void DebugOutputW(std::u16string_view text);
using DebugSink = std::function<void(std::string_view)>;
void SetDebugSink(DebugSink sink);

// COM has no counterpart here: both calls succeed and do nothing.
[[nodiscard]] HRESULT ComInitialize();
void ComUninitialize();

// Id of the calling thread.
uint32_t CurrentThreadId();

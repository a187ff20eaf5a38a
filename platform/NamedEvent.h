// A cross-process event reached by name, in the manner of a kernel event: a robust,
// process-shared mutex guards a flag in a shared-memory object, and waiters sleep on a
// sequence word that every Set advances. A process that dies while holding the mutex never
// blocks the others (its death is noticed and the state made consistent), and one that dies
// while waiting leaves nothing behind. The object is private to the user (mode 0600) and
// checked (owner, mode, size, magic, version) before it is used.
// Threads: any thread; the object has no state of its own beyond the mapping. The creator
// removes the name when it is destroyed; openers only unmap.
// Virtual so that tests can stand in a scripted event where the real one would be opened.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/Os.h"

class SharedMemory;

class NamedEvent {
 public:
  virtual ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  // The service side: creates the event (replacing a stale one of that name). Null on failure.
  static std::unique_ptr<NamedEvent> Create(std::string_view name, bool manualReset, bool initiallySignalled);
  // Opens an event someone created; null when there is none or it fails the checks.
  static std::unique_ptr<NamedEvent> Open(std::string_view name);

  virtual void Set();
  virtual void Reset();
  // Waits at most `ms` milliseconds (kInfinite: no limit). An auto-reset event is taken by
  // the one waiter that sees it signalled.
  virtual WaitResult Wait(uint32_t ms);

 protected:
  NamedEvent();  // for stand-ins: an event with no shared object, whose calls fail

 private:
  explicit NamedEvent(std::unique_ptr<SharedMemory> memory, bool creator);
  struct Shared;
  Shared* shared() const;

  std::unique_ptr<SharedMemory> memory_;
  bool creator_ = false;
#ifdef _WIN32
  void* handle_ = nullptr;  // owned: the kernel event; memory_ is unused there
#endif
};

// The cross-process event on Windows is the kernel's own named event (CreateEventW and
// OpenEventW), in the session's namespace under the user's default security.
#include "platform/Win32Headers.h"

#include <new>
#include <string>

#include "platform/NamedEvent.h"
#include "platform/SharedMemory.h"

namespace {

// Widens the shared-object name byte by byte, one unit per byte, which preserves ASCII text.
// Creator and opener both go through here, so equal names reach the same kernel object.
std::wstring WideEventName(std::string_view name) {
  const std::string full = SharedObjectName(name);
  return std::wstring(full.begin(), full.end());
}

}  // namespace

NamedEvent::NamedEvent() = default;

NamedEvent::NamedEvent(std::unique_ptr<SharedMemory> memory, bool creator)
    : memory_(std::move(memory)), creator_(creator) {}

// The kernel drops a named event once its last handle closes, so creator and opener clean up alike
// and creator_ is not consulted.
NamedEvent::~NamedEvent() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

// No mapping backs the event here; all state lives behind handle_.
NamedEvent::Shared* NamedEvent::shared() const { return nullptr; }

std::unique_ptr<NamedEvent> NamedEvent::Create(std::string_view name, bool manualReset,
                                               bool initiallySignalled) {
  const std::wstring wide = WideEventName(name);
  if (wide.empty()) return nullptr;
  HANDLE handle =
      CreateEventW(nullptr, manualReset ? TRUE : FALSE, initiallySignalled ? TRUE : FALSE, wide.c_str());
  if (handle == nullptr) return nullptr;
  std::unique_ptr<NamedEvent> event(new (std::nothrow) NamedEvent(nullptr, true));
  // Until handle_ is assigned no object owns the handle, so a failed allocation must close it here
  // or it would leak.
  if (!event) {
    CloseHandle(handle);
    return nullptr;
  }
  event->handle_ = handle;
  return event;
}

std::unique_ptr<NamedEvent> NamedEvent::Open(std::string_view name) {
  const std::wstring wide = WideEventName(name);
  if (wide.empty()) return nullptr;
  // SYNCHRONIZE is what Wait needs and EVENT_MODIFY_STATE what Set and Reset need; dropping either
  // makes those calls fail on opened events.
  HANDLE handle = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, wide.c_str());
  if (handle == nullptr) return nullptr;
  std::unique_ptr<NamedEvent> event(new (std::nothrow) NamedEvent(nullptr, false));
  if (!event) {
    CloseHandle(handle);
    return nullptr;
  }
  event->handle_ = handle;
  return event;
}

void NamedEvent::Set() {
  if (handle_ != nullptr) SetEvent(handle_);
}

void NamedEvent::Reset() {
  if (handle_ != nullptr) ResetEvent(handle_);
}

WaitResult NamedEvent::Wait(uint32_t ms) {
  if (handle_ == nullptr) return WaitResult::kFailed;
  // For an auto-reset event the successful wait itself clears the signal, so no Reset follows.
  switch (WaitForSingleObject(handle_, ms == kInfinite ? INFINITE : ms)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
      return WaitResult::kSignalled;
    case WAIT_TIMEOUT:
      return WaitResult::kTimeout;
    default:
      return WaitResult::kFailed;
  }
}

// Win32 implementation of the OS layer: kernel events, critical sections, threads created
// suspended, the tick count, the module path, the debugger output and COM.
#include "platform/Win32Headers.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/ModulePath.h"
#include "platform/Os.h"
#include "platform/OsReal.h"
#include "platform/Utf16.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows text is UTF-16");

namespace {

WaitResult WaitHandle(HANDLE handle, uint32_t ms) {
  switch (WaitForSingleObject(handle, ms == kInfinite ? INFINITE : ms)) {
    case WAIT_OBJECT_0:
      return WaitResult::kSignalled;
    case WAIT_TIMEOUT:
      return WaitResult::kTimeout;
    default:
      return WaitResult::kFailed;
  }
}

}  // namespace

// ---- Event -------------------------------------------------------------------------------

struct Event::State {
  HANDLE handle = nullptr;
};

Event::Event(bool manualReset, bool initiallySignalled) : state_(std::make_unique<State>()) {
  state_->handle =
      CreateEventW(nullptr, manualReset ? TRUE : FALSE, initiallySignalled ? TRUE : FALSE, nullptr);
}

Event::~Event() {
  if (state_->handle != nullptr) CloseHandle(state_->handle);
}

void Event::Set() {
  if (state_->handle != nullptr) SetEvent(state_->handle);
}

void Event::Reset() {
  if (state_->handle != nullptr) ResetEvent(state_->handle);
}

WaitResult Event::Wait(uint32_t ms) {
  if (state_->handle == nullptr) return WaitResult::kFailed;
  return WaitHandle(state_->handle, ms);
}

// ---- CriticalSection ---------------------------------------------------------------------

struct CriticalSection::State {
  CRITICAL_SECTION section;
};

CriticalSection::CriticalSection() : state_(std::make_unique<State>()) {
  InitializeCriticalSection(&state_->section);
}
CriticalSection::~CriticalSection() { DeleteCriticalSection(&state_->section); }
void CriticalSection::Enter() { EnterCriticalSection(&state_->section); }
void CriticalSection::Leave() { LeaveCriticalSection(&state_->section); }
bool CriticalSection::TryEnter() { return TryEnterCriticalSection(&state_->section) != FALSE; }

// ---- Thread ------------------------------------------------------------------------------

uint32_t CurrentThreadId() { return static_cast<uint32_t>(GetCurrentThreadId()); }

// Shared between the Thread object and the running thread, so either may go first.
struct Thread::State {
  Entry entry = nullptr;
  void* parameter = nullptr;
  HANDLE handle = nullptr;
  DWORD id = 0;
  std::atomic<bool> resumed{false};
  std::atomic<bool> cancelled{false};  // destroyed before Resume: the entry never runs
};

namespace {

DWORD WINAPI ThreadTrampoline(LPVOID raw) {
  // The trampoline holds its own reference: the Thread object may be gone before we end.
  auto* holder = static_cast<std::shared_ptr<Thread::State>*>(raw);
  std::shared_ptr<Thread::State> state = *holder;
  delete holder;
  if (state->cancelled.load(std::memory_order_acquire)) return 0;
  return static_cast<DWORD>(state->entry(state->parameter));
}

}  // namespace

Thread::Thread() : state_(std::make_shared<State>()) {}

std::unique_ptr<Thread> Thread::CreateSuspended(Entry entry, void* parameter) {
  if (entry == nullptr) return nullptr;
  std::unique_ptr<Thread> thread(new (std::nothrow) Thread());
  if (!thread) return nullptr;
  thread->state_->entry = entry;
  thread->state_->parameter = parameter;
  auto* holder = new (std::nothrow) std::shared_ptr<State>(thread->state_);
  if (holder == nullptr) return nullptr;
  DWORD id = 0;
  HANDLE handle = CreateThread(nullptr, 0, ThreadTrampoline, holder, CREATE_SUSPENDED, &id);
  if (handle == nullptr) {
    delete holder;
    return nullptr;
  }
  thread->state_->handle = handle;
  thread->state_->id = id;
  return thread;
}

Thread::~Thread() {
  // A thread never resumed is let go without running its entry; a running one is left to
  // end by itself (its handle only is closed).
  if (!state_->resumed.exchange(true)) {
    state_->cancelled.store(true, std::memory_order_release);
    ResumeThread(state_->handle);
  }
  CloseHandle(state_->handle);
}

int Thread::RaisePriority() {
  SetThreadPriority(state_->handle, THREAD_PRIORITY_TIME_CRITICAL);
  return GetThreadPriority(state_->handle);
}

void Thread::Resume() {
  if (!state_->resumed.exchange(true)) ResumeThread(state_->handle);
}

WaitResult Thread::Join(uint32_t ms) {
  if (IsCurrent()) return WaitResult::kFailed;
  if (!state_->resumed.load()) return ms == kInfinite ? WaitResult::kFailed : WaitResult::kTimeout;
  return WaitHandle(state_->handle, ms);
}

int32_t Thread::ExitCode() const {
  DWORD code = 0;
  if (!GetExitCodeThread(state_->handle, &code) || code == STILL_ACTIVE) return 0;
  return static_cast<int32_t>(code);
}

uint32_t Thread::Id() const { return static_cast<uint32_t>(state_->id); }

bool Thread::IsCurrent() const { return Id() == CurrentThreadId(); }

// ---- Clock, executable path, debug output (beneath OsShared.cpp) ------------------------

uint32_t OsRealTickCount() { return static_cast<uint32_t>(GetTickCount()); }
void OsRealSleep(uint32_t ms) { Sleep(ms); }

std::u16string OsRealExecutablePath() { return ModuleFilePath(nullptr); }

// To the debugger as UTF-16; KVX_DEBUG=1 copies it to stderr as well.
void OsRealDebugOutput(std::string_view text) {
  std::u16string wide;
  Utf8ToUtf16(text, wide);
  OutputDebugStringW(reinterpret_cast<const wchar_t*>(wide.c_str()));
  if (OsDebugToStderr()) std::fwrite(text.data(), 1, text.size(), stderr);
}

// ---- COM ---------------------------------------------------------------------------------

HRESULT ComInitialize() { return FromWinHResult(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
void ComUninitialize() { CoUninitialize(); }

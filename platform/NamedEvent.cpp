#include "platform/NamedEvent.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <string>

#include "platform/Futex.h"
#include "platform/SharedMemory.h"

namespace {

constexpr uint32_t kEventMagic = 0x544E5645u;  // "EVNT"
constexpr uint32_t kEventVersion = 1;

}  // namespace

// The shared object. `magic` is written last by the creator, so an opener never uses a
// half-built event.
struct NamedEvent::Shared {
  std::atomic<uint32_t> magic;
  uint32_t version;
  uint32_t bytes;
  uint32_t manualReset;
  pthread_mutex_t mutex;  // robust, process-shared; guards `signalled`
  uint32_t signalled;
  std::atomic<uint32_t> sequence;  // advanced by every Set; the word waiters sleep on
};

namespace {

// Locks the robust mutex, giving up at `deadlineMs` of the monotonic clock so that even a
// forged mutex cannot hang the caller. A holder that died leaves the mutex to us.
// Every holder keeps the mutex for a few instructions, so polling with trylock costs nothing
// in practice; it also keeps to calls that ThreadSanitizer understands (it does not intercept
// pthread_mutex_clocklock, and a timed lock on the wall clock would stretch the limit when
// the clock is set back).
bool LockShared(pthread_mutex_t* mutex, uint64_t deadlineMs) {
  for (uint32_t attempt = 0;; ++attempt) {
    int r = pthread_mutex_trylock(mutex);
    if (r == EOWNERDEAD) r = pthread_mutex_consistent(mutex);
    if (r == 0) return true;
    if (r != EBUSY || MonotonicMs() >= deadlineMs) return false;
    if (attempt < 64) {
      sched_yield();
    } else {
      const timespec pause{0, 100000};  // 0.1 ms: the holder was preempted
      nanosleep(&pause, nullptr);
    }
  }
}

// Every use of the mutex is a few instructions long; a second is far beyond any holder.
constexpr uint64_t kLockLimitMs = 1000;

}  // namespace

NamedEvent::NamedEvent() = default;

NamedEvent::NamedEvent(std::unique_ptr<SharedMemory> memory, bool creator)
    : memory_(std::move(memory)), creator_(creator) {}

NamedEvent::~NamedEvent() {
  if (creator_ && memory_) memory_->UnlinkIfOurs();
}

NamedEvent::Shared* NamedEvent::shared() const {
  return memory_ ? reinterpret_cast<Shared*>(memory_->data()) : nullptr;
}

std::unique_ptr<NamedEvent> NamedEvent::Create(std::string_view name, bool manualReset,
                                               bool initiallySignalled) {
  const std::string full = SharedObjectName(name);
  std::unique_ptr<SharedMemory> memory = SharedMemory::Create(full, sizeof(Shared));
  if (!memory) return nullptr;
  auto* s = new (memory->data()) Shared;
  s->version = kEventVersion;
  s->bytes = sizeof(Shared);
  s->manualReset = manualReset ? 1u : 0u;
  s->signalled = initiallySignalled ? 1u : 0u;
  s->sequence.store(0, std::memory_order_relaxed);
  pthread_mutexattr_t attr;
  bool ok = pthread_mutexattr_init(&attr) == 0;
  ok = ok && pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
       pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
       pthread_mutex_init(&s->mutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  if (!ok) {
    memory->UnlinkIfOurs();
    return nullptr;
  }
  s->magic.store(kEventMagic, std::memory_order_release);
  std::unique_ptr<NamedEvent> event(new (std::nothrow) NamedEvent(std::move(memory), true));
  return event;
}

std::unique_ptr<NamedEvent> NamedEvent::Open(std::string_view name) {
  const std::string full = SharedObjectName(name);
  std::unique_ptr<SharedMemory> memory = SharedMemory::Open(full, sizeof(Shared), sizeof(Shared));
  if (!memory) return nullptr;
  auto* s = reinterpret_cast<Shared*>(memory->data());
  if (s->magic.load(std::memory_order_acquire) != kEventMagic || s->version != kEventVersion ||
      s->bytes != sizeof(Shared) || s->manualReset > 1u) {
    return nullptr;
  }
  return std::unique_ptr<NamedEvent>(new (std::nothrow) NamedEvent(std::move(memory), false));
}

void NamedEvent::Set() {
  Shared* s = shared();
  if (s == nullptr || !LockShared(&s->mutex, MonotonicMs() + kLockLimitMs)) return;
  s->signalled = 1;
  s->sequence.fetch_add(1, std::memory_order_release);
  pthread_mutex_unlock(&s->mutex);
  FutexWakeAll(&s->sequence);
}

void NamedEvent::Reset() {
  Shared* s = shared();
  if (s == nullptr || !LockShared(&s->mutex, MonotonicMs() + kLockLimitMs)) return;
  s->signalled = 0;
  pthread_mutex_unlock(&s->mutex);
}

WaitResult NamedEvent::Wait(uint32_t ms) {
  Shared* s = shared();
  if (s == nullptr) return WaitResult::kFailed;
  const bool forever = ms == kInfinite;
  const uint64_t deadline = MonotonicMs() + (forever ? 0 : ms);
  for (;;) {
    if (!LockShared(&s->mutex, MonotonicMs() + kLockLimitMs)) return WaitResult::kFailed;
    if (s->signalled != 0) {
      if (s->manualReset == 0) s->signalled = 0;
      pthread_mutex_unlock(&s->mutex);
      return WaitResult::kSignalled;
    }
    const uint32_t seen = s->sequence.load(std::memory_order_acquire);
    pthread_mutex_unlock(&s->mutex);
    uint32_t slice = kInfinite;
    if (!forever) {
      const uint64_t now = MonotonicMs();
      if (now >= deadline) return WaitResult::kTimeout;
      slice = static_cast<uint32_t>(deadline - now);
    }
    if (FutexWait(&s->sequence, seen, slice) == WaitResult::kFailed) return WaitResult::kFailed;
  }
}

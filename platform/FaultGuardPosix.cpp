// The fault guard on POSIX signals: a table of armed threads read by an async-signal-safe
// handler, sigsetjmp/siglongjmp for the recovery point, sigaltstack for the handler's stack.
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <mutex>

#include "platform/FaultGuard.h"

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS};
constexpr int kSlots = 64;
constexpr size_t kAltStackBytes = 64 * 1024;

// One thread that holds a scope: its kernel thread id and the recovery point it has armed.
// Read by the handler, so only lock-free atomics.
struct ArmedThread {
  std::atomic<pid_t> tid{0};
  std::atomic<sigjmp_buf*> point{nullptr};
};
ArmedThread g_threads[kSlots];
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<sigjmp_buf*>::is_always_lock_free);

// The handlers in place before ours, one per signal of kFaultSignals; written before ours is
// installed and only read by the handler afterwards.
struct sigaction g_previous[sizeof(kFaultSignals) / sizeof(kFaultSignals[0])];

std::mutex g_installMutex;  // guards g_scopes and the installation (never taken in the handler)
int g_scopes = 0;

thread_local ArmedThread* t_slot = nullptr;

pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

int SignalIndex(int sig) {
  for (size_t i = 0; i < sizeof(kFaultSignals) / sizeof(kFaultSignals[0]); ++i) {
    if (kFaultSignals[i] == sig) return static_cast<int>(i);
  }
  return -1;
}

// Hands the fault to whoever handled it before us, as if we had never been there.
void PassOn(int sig, siginfo_t* info, void* context) {
  const int index = SignalIndex(sig);
  const struct sigaction* previous = index >= 0 ? &g_previous[index] : nullptr;
  if (previous != nullptr && (previous->sa_flags & SA_SIGINFO) != 0 && previous->sa_sigaction != nullptr) {
    previous->sa_sigaction(sig, info, context);
    return;
  }
  if (previous != nullptr && previous->sa_handler != SIG_DFL && previous->sa_handler != SIG_IGN) {
    previous->sa_handler(sig);
    return;
  }
  // The default action: with it restored, the faulting instruction faults again on return (a
  // signal sent by another process is raised again instead).
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

void OnFault(int sig, siginfo_t* info, void* context) {
  const pid_t tid = ThreadId();
  for (ArmedThread& t : g_threads) {
    if (t.tid.load(std::memory_order_relaxed) != tid) continue;
    sigjmp_buf* point = t.point.load(std::memory_order_relaxed);
    // A fault raised by another process is not the armed call's doing.
    if (point != nullptr && info != nullptr && info->si_code > 0) siglongjmp(*point, sig);
    break;
  }
  PassOn(sig, info, context);
}

bool InstallHandlers() {
  struct sigaction ours {};
  ours.sa_sigaction = OnFault;
  ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&ours.sa_mask);
  for (size_t i = 0; i < sizeof(kFaultSignals) / sizeof(kFaultSignals[0]); ++i) {
    if (sigaction(kFaultSignals[i], &ours, &g_previous[i]) != 0) return false;
  }
  return true;
}

void RestoreHandlers() {
  for (size_t i = 0; i < sizeof(kFaultSignals) / sizeof(kFaultSignals[0]); ++i) {
    struct sigaction current {};
    // Only ours is taken away: a handler installed after ours (and perhaps chaining to it)
    // stays where its owner put it.
    if (sigaction(kFaultSignals[i], nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) != 0 &&
        current.sa_sigaction == OnFault) {
      sigaction(kFaultSignals[i], &g_previous[i], nullptr);
    }
  }
}

}  // namespace

FaultGuardScope::FaultGuardScope() {
  if (t_slot != nullptr) return;  // the thread is guarded already, by an outer scope
  {
    std::lock_guard<std::mutex> lock(g_installMutex);
    if (g_scopes == 0 && !InstallHandlers()) {
      RestoreHandlers();
      return;
    }
    ++g_scopes;
  }
  const pid_t tid = ThreadId();
  for (int i = 0; i < kSlots; ++i) {
    pid_t expected = 0;
    if (g_threads[i].tid.compare_exchange_strong(expected, tid, std::memory_order_acq_rel)) {
      slot_ = i;
      break;
    }
  }
  if (slot_ < 0) {
    std::lock_guard<std::mutex> lock(g_installMutex);
    if (--g_scopes == 0) RestoreHandlers();
    return;
  }
  t_slot = &g_threads[slot_];
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    void* memory =
        mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory != MAP_FAILED) {
      stack_t stack{};
      stack.ss_sp = memory;
      stack.ss_size = kAltStackBytes;
      if (sigaltstack(&stack, nullptr) == 0) {
        altStack_ = memory;
      } else {
        munmap(memory, kAltStackBytes);
      }
    }
  }
}

FaultGuardScope::~FaultGuardScope() {
  if (slot_ < 0) return;
  if (altStack_ != nullptr) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(altStack_, kAltStackBytes);
  }
  t_slot = nullptr;
  g_threads[slot_].point.store(nullptr, std::memory_order_relaxed);
  g_threads[slot_].tid.store(0, std::memory_order_release);
  std::lock_guard<std::mutex> lock(g_installMutex);
  if (--g_scopes == 0) RestoreHandlers();
}

bool RunCatchingFaults(void (*body)(void*), void* context) {
  ArmedThread* const slot = t_slot;
  if (slot == nullptr) {
    body(context);
    return true;
  }
  sigjmp_buf point;
  sigjmp_buf* const outer = slot->point.load(std::memory_order_relaxed);
  // The signal mask is not saved (that would cost a system call on every call); the way back
  // from the handler unblocks the fault's signal itself.
  const int sig = sigsetjmp(point, 0);
  if (sig != 0) {
    slot->point.store(outer, std::memory_order_relaxed);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, sig);
    pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
    return false;
  }
  slot->point.store(&point, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  try {
    body(context);
  } catch (...) {
    slot->point.store(outer, std::memory_order_relaxed);
    throw;
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot->point.store(outer, std::memory_order_relaxed);
  return true;
}

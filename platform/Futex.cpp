/*
 * Wraps the futex system call and a monotonic millisecond clock. The kernel compares the word with
 * `expected` and goes to sleep as one atomic step, so a waker must change the word before it
 * wakes.
 */
#include "platform/Futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the futex word must be a plain 32-bit word");

WaitResult FutexWait(std::atomic<uint32_t>* word, uint32_t expected, uint32_t ms) {
  // The timeout is relative: 1500 ms becomes 1 s and 500000000 ns.
  timespec timeout{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
  // FUTEX_WAIT (not the private form): the word may be mapped by other processes.
  long r = syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT, expected,
                   ms == kInfinite ? nullptr : &timeout, nullptr, 0);
  if (r == 0) return WaitResult::kSignalled;
  switch (errno) {
    // The word had already changed, or a signal handler interrupted the sleep; either way the
    // caller re-checks.
    case EAGAIN:
    case EINTR:
      return WaitResult::kSignalled;
    case ETIMEDOUT:
      return WaitResult::kTimeout;
    default:
      return WaitResult::kFailed;
  }
}

void FutexWakeAll(std::atomic<uint32_t>* word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

uint64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

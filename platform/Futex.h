// Waiting on a 32-bit word of shared memory across processes (Linux futexes). A waiter that
// dies leaves nothing behind, so no other process can be blocked by it.
// Threads: any thread of any process that maps the word.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Os.h"

// Sleeps while `word` still holds `expected`, at most `ms` milliseconds (kInfinite: no
// limit). kSignalled when woken or when the word no longer held `expected`, kTimeout when
// the time ran out, kFailed when the kernel refused the wait. Spurious wake-ups happen:
// callers re-check their condition.
WaitResult FutexWait(std::atomic<uint32_t>* word, uint32_t expected, uint32_t ms);
// Wakes every waiter on `word`.
void FutexWakeAll(std::atomic<uint32_t>* word);

// Milliseconds of the monotonic clock, for deadlines shared by the waits above.
uint64_t MonotonicMs();

#ifdef _WIN32
#include <cstddef>
#include <string>
// Windows can wait on an address only within one process. Words inside a named shared
// mapping are therefore waited on through a named event per word ("<mapping>#<offset>"):
// SharedMemory registers each mapping it holds here and removes it before unmapping.
void RegisterSharedWords(const void* base, size_t bytes, const std::string& name);
void UnregisterSharedWords(const void* base);
#endif

// Counts the memory allocations one chosen thread makes: malloc and its family, and so every
// operator new, FFmpeg's av_malloc, OpenCV's and libyuv's buffers. Linked into a test binary,
// it lets a test show that a steady stretch of work on that thread allocates nothing, or
// that a piece of work never asks for more than so much at once.
// In a plain build it stands in for malloc (forwarding to the C library); under a sanitizer,
// which owns malloc, it counts through the sanitizer's allocation hooks instead; on Windows it
// counts what the code linked into the test program allocates (see AllocationCounter.cpp).
// Threads: Watch, Stop and Count may be called from any thread; the counting itself happens
// on whatever thread allocates and only counts the watched one.
#pragma once

#include <pthread.h>

#include <cstdint>

class AllocationCounter {
 public:
  // Counts the allocations `thread` makes from now on, starting from zero.
  static void Watch(pthread_t thread);
  static void WatchCallingThread() { Watch(pthread_self()); }
  // Ends the counting; Count keeps the total.
  static void Stop();
  static uint64_t Count();
  // The largest single allocation counted, in bytes.
  static uint64_t Largest();
};

// Counts the allocations the calling thread makes while it lives.
class ScopedAllocationCount {
 public:
  ScopedAllocationCount() { AllocationCounter::WatchCallingThread(); }
  ~ScopedAllocationCount() { AllocationCounter::Stop(); }
  ScopedAllocationCount(const ScopedAllocationCount&) = delete;
  ScopedAllocationCount& operator=(const ScopedAllocationCount&) = delete;
  uint64_t Count() const { return AllocationCounter::Count(); }
  uint64_t Largest() const { return AllocationCounter::Largest(); }
};

#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace {

std::atomic<bool> g_on{false};
std::atomic<pthread_t> g_thread{};
std::atomic<uint64_t> g_count{0};
std::atomic<uint64_t> g_largest{0};

inline void NoteAllocation(size_t bytes) {
  if (g_on.load(std::memory_order_acquire) &&
      pthread_equal(pthread_self(), g_thread.load(std::memory_order_relaxed))) {
    g_count.fetch_add(1, std::memory_order_relaxed);
    if (bytes > g_largest.load(std::memory_order_relaxed)) g_largest.store(bytes, std::memory_order_relaxed);
  }
}

}  // namespace

void AllocationCounter::Watch(pthread_t thread) {
  g_on.store(false, std::memory_order_release);
  g_thread.store(thread, std::memory_order_relaxed);
  g_count.store(0, std::memory_order_relaxed);
  g_largest.store(0, std::memory_order_relaxed);
  g_on.store(true, std::memory_order_release);
}

void AllocationCounter::Stop() { g_on.store(false, std::memory_order_release); }

uint64_t AllocationCounter::Count() { return g_count.load(std::memory_order_relaxed); }

uint64_t AllocationCounter::Largest() { return g_largest.load(std::memory_order_relaxed); }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KVX_COUNT_THROUGH_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KVX_COUNT_THROUGH_SANITIZER 1
#endif
#endif

#ifdef KVX_COUNT_THROUGH_SANITIZER

// The sanitizer's allocator calls these for every allocation and release, operator new
// included.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*));

namespace {

void OnAllocation(const volatile void*, size_t bytes) { NoteAllocation(bytes); }
void OnRelease(const volatile void*) {}

[[maybe_unused]] const int g_hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnRelease);

}  // namespace

#elif defined(_WIN32)

// The C library is a DLL here, whose malloc cannot be replaced: the test program is linked
// with the C++ runtime inside it and every call of the C allocation functions from its code
// wrapped (-Wl,--wrap, set where the counter is linked), so operator new and every library
// linked into the program reach these. Not seen: allocations made inside other DLLs, and
// aligned operator new (it calls the DLL's _aligned_malloc directly).
extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* pointer, size_t size);

void* __wrap_malloc(size_t size) {
  NoteAllocation(size);
  return __real_malloc(size);
}

void* __wrap_calloc(size_t count, size_t size) {
  NoteAllocation(count * size);
  return __real_calloc(count, size);
}

void* __wrap_realloc(void* pointer, size_t size) {
  NoteAllocation(size);
  return __real_realloc(pointer, size);
}
}

#else

// The C library's own allocator under its exported names; operator new and every library
// reach it through malloc.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
void __libc_free(void* pointer);

void* malloc(size_t size) {
  NoteAllocation(size);
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  NoteAllocation(count * size);
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
  NoteAllocation(size);
  return __libc_realloc(pointer, size);
}

void free(void* pointer) { __libc_free(pointer); }

void* memalign(size_t alignment, size_t size) {
  NoteAllocation(size);
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  NoteAllocation(size);
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  NoteAllocation(size);
  void* pointer = __libc_memalign(alignment, size);
  if (pointer == nullptr) return ENOMEM;
  *out = pointer;
  return 0;
}

void* valloc(size_t size) {
  NoteAllocation(size);
  return __libc_valloc(size);
}

void* pvalloc(size_t size) {
  NoteAllocation(size);
  return __libc_pvalloc(size);
}
}

#endif

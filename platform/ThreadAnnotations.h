// What a field or a function says about locks, in a form the compiler checks: which lock
// guards a field, which locks a function needs held, takes, gives back or must not hold.
// Under Clang these are its thread-safety attributes, and -Wthread-safety reports every
// access that breaks them; under other compilers they are nothing. Our own locks
// (CriticalSection, ScopedLock in platform/Os.h) are declared capabilities. Fields guarded by
// a std::mutex are annotated as well: Clang checks them where the standard library declares
// its mutex a capability (libc++ with _LIBCPP_ENABLE_THREAD_SAFETY_ANNOTATIONS), and reads
// them as documentation elsewhere.
#pragma once

#if defined(__clang__)
#define KVX_THREAD_ATTRIBUTE(...) __attribute__((__VA_ARGS__))
#else
#define KVX_THREAD_ATTRIBUTE(...)
#endif

// On a class: its objects are locks (`name` is what the warnings call them).
#define KVX_CAPABILITY(name) KVX_THREAD_ATTRIBUTE(capability(name))
#define KVX_LOCKABLE KVX_CAPABILITY("mutex")
// On a class: an object that holds a lock from its construction to its destruction.
#define KVX_SCOPED_LOCKABLE KVX_THREAD_ATTRIBUTE(scoped_lockable)

// On a field: read and written only with lock `x` held.
#define KVX_GUARDED_BY(x) KVX_THREAD_ATTRIBUTE(guarded_by(x))
// On a pointer field: what it points to is read and written only with lock `x` held.
#define KVX_PT_GUARDED_BY(x) KVX_THREAD_ATTRIBUTE(pt_guarded_by(x))
// On a lock: the order in which it is taken relative to the locks named.
#define KVX_ACQUIRED_BEFORE(...) KVX_THREAD_ATTRIBUTE(acquired_before(__VA_ARGS__))
#define KVX_ACQUIRED_AFTER(...) KVX_THREAD_ATTRIBUTE(acquired_after(__VA_ARGS__))

// On a function: called with the locks held, and returns with them still held.
#define KVX_REQUIRES(...) KVX_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
// On a function: called without the locks held (it takes them itself).
#define KVX_EXCLUDES(...) KVX_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
// On a function: takes, or gives back, the locks named (none named: the object itself).
#define KVX_ACQUIRE(...) KVX_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define KVX_RELEASE(...) KVX_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
// On a function: takes the locks when it returns `result`.
#define KVX_TRY_ACQUIRE(result, ...) \
  KVX_THREAD_ATTRIBUTE(try_acquire_capability(result __VA_OPT__(, ) __VA_ARGS__))
// On a function: its body is not checked (a lock's own implementation, or locking the
// analysis cannot follow).
#define KVX_NO_THREAD_SAFETY_ANALYSIS KVX_THREAD_ATTRIBUTE(no_thread_safety_analysis)

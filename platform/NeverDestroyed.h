// A static object that is never destroyed: for the process-wide state that a library thread may
// still use while the process exits (the static destructors run while a worker that
// KVX_Release gave up on is still busy). It lies in the holder's own storage, so what it owns
// stays reachable for leak checkers, and a type with a constant constructor (a mutex, an empty
// string or function) is still initialised before any code runs.
// Threads: the object guards itself.
#pragma once

#include <utility>

template <typename T>
class NeverDestroyed {
 public:
  template <typename... Args>
  constexpr explicit NeverDestroyed(Args&&... args) : value_(std::forward<Args>(args)...) {}
  // Leaves the object as it is: it outlives every thread of the process.
  ~NeverDestroyed() {}
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;

  T& Get() { return value_; }
  T* operator->() { return &value_; }
  T& operator*() { return value_; }

 private:
  union {
    T value_;
  };
};

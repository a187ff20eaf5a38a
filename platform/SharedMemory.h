// Named shared-memory objects private to the user, and the names they go by. Every name is
// the user's own (on POSIX it ends with the user's id, "-1000") and is prefixed with the value
// of PELLUCAM_NAMESPACE (letters, digits, '_', '-' and '.', at most 64 characters; anything
// else is ignored), so that several cameras of one user, parallel tests among them, do not meet.
// Threads: a SharedMemory object is used by one thread at a time; its mapping may be shared
// with any thread and process through atomics laid out by the caller.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class ScopedFd;

// The PELLUCAM_NAMESPACE value when it is valid, else empty.
std::string SharedNamespace();
// "/" + namespace prefix + base + "-" + the effective user id, the form shm_open expects (on
// Windows namespace prefix + base: a name in the session's namespace); empty when `base`
// holds a '/'.
std::string SharedObjectName(std::string_view base);

class SharedMemory {
 public:
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Creates a fresh object of `bytes` zeroed bytes (mode 0600), replacing a stale one of the
  // same name. The memory is reserved up front, so a full /dev/shm fails here rather than at
  // first touch. Null on failure, with errno saying why on POSIX (EEXIST: the name is taken by an object
  // this user may not replace; ENOSPC: no room; ENOMEM: no memory or address space to map it).
  static std::unique_ptr<SharedMemory> Create(const std::string& name, size_t bytes);
  // Maps an existing object that belongs to this user and that no one else may open, of at
  // least `minBytes` and at most `maxBytes`. Null when it is missing or fails those checks.
  static std::unique_ptr<SharedMemory> Open(const std::string& name, size_t minBytes, size_t maxBytes);
  // Removes the name (the mapping stays valid).
  static void Unlink(const std::string& name);

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  int fd() const { return fd_; }  // -1 on Windows, where a mapping has a handle instead
  const std::string& name() const { return name_; }
  // True when the name still refers to this object (it was neither removed nor replaced).
  // On Windows: while this object holds its handle on the mapping.
  bool StillNamed() const;
  // Removes the name if it still refers to this object. On Windows, where a name lives for
  // as long as anyone holds a handle on the mapping, this object lets go of its handle (the
  // mapping stays valid): the name goes once no one else holds one.
  void UnlinkIfOurs();

 private:
  SharedMemory(std::string name, int fd, uint8_t* data, size_t size);
#ifndef _WIN32
  // Maps all `bytes` of the object open on `fd`; the new object owns the descriptor and the
  // mapping. Null (the descriptor closed) when either mapping or memory fails.
  static std::unique_ptr<SharedMemory> Map(const std::string& name, ScopedFd fd, size_t bytes);
#endif

  std::string name_;
  int fd_;  // owned
  uint8_t* data_;
  size_t size_;
#ifdef _WIN32
  static std::unique_ptr<SharedMemory> Adopt(const std::string& name, void* mapping, void* data,
                                             size_t bytes);
  // The file-mapping handle (fd_ is -1 there); atomic because a client's heartbeat thread may
  // let it go while the client's own thread looks at it.
  std::atomic<void*> mapping_{nullptr};
#endif
};

// A file descriptor owned by one scope or object, closed when the owner goes. The closing call
// is close() unless the owner names another: a seam that stands in for the kernel (the capture
// proxy's V4l2Io) closes through its own table.
// Threads: used by one thread at a time, like the descriptor it holds.
#pragma once

#include <unistd.h>

#include <utility>

class ScopedFd {
 public:
  using CloseFunction = int (*)(int fd);

  ScopedFd() = default;
  explicit ScopedFd(int fd, CloseFunction close = &::close) : fd_(fd), close_(close) {}
  ~ScopedFd() { reset(); }
  ScopedFd(ScopedFd&& other) noexcept : fd_(other.release()), close_(other.close_) {}
  ScopedFd& operator=(ScopedFd&& other) noexcept {
    if (this != &other) {
      reset();
      close_ = other.close_;
      fd_ = other.release();
    }
    return *this;
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor to the caller, who closes it from now on.
  int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held, if any.
  void reset() {
    if (fd_ >= 0) close_(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
  CloseFunction close_ = &::close;
};

// Working memory of the pixel code that grows to the largest size asked of it and is never
// shrunk or freed before its owner goes: kept per thread (thread_local), it lets a steady
// stream of frames allocate nothing.
// Thread: one owner; not shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

class ScratchMemory {
 public:
  // At least `bytes` bytes, or null when they cannot be had (what it held is gone then).
  uint8_t* Get(size_t bytes) {
    if (bytes > size_) {
      data_.reset();
      size_ = 0;
      data_.reset(new (std::nothrow) uint8_t[bytes]);
      if (data_ != nullptr) size_ = bytes;
    }
    return data_.get();
  }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
};

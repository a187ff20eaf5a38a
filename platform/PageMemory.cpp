/*
 * Owns one run of whole pages: the constructor maps it, a move hands it over and Release unmaps
 * it. data_ and size_ change together, and null with 0 is the empty state, which FenceOff refuses.
 */
#include "platform/PageMemory.h"

#include <cstdint>
#include <utility>

PageMemory::PageMemory(size_t bytes) {
  const size_t page = PageBytes();
  if (bytes == 0 || bytes > SIZE_MAX - page) return;
  // With 4096-byte pages, 1 becomes 4096 and 4097 becomes 8192. The check above keeps the addition
  // from wrapping.
  const size_t rounded = (bytes + page - 1) / page * page;
  void* memory = MapPages(rounded);
  if (memory == nullptr) return;
  data_ = static_cast<uint8_t*>(memory);
  size_ = rounded;
}

PageMemory::~PageMemory() { Release(); }

PageMemory::PageMemory(PageMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PageMemory& PageMemory::operator=(PageMemory&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void PageMemory::Release() {
  if (data_ != nullptr) UnmapPages(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

bool PageMemory::FenceOff(size_t offset, size_t bytes) {
  const size_t page = PageBytes();
  // Comparing with size_ - offset avoids the overflow that offset + bytes could have.
  if (data_ == nullptr || offset % page != 0 || bytes % page != 0 || offset > size_ ||
      bytes > size_ - offset) {
    return false;
  }
  return bytes == 0 || ProtectNoAccess(data_ + offset, bytes);
}

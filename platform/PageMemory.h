// Private memory in whole pages straight from the system (not the heap), whose pages can be
// made inaccessible one by one: a read or write that runs past a buffer set against such a
// page faults at once instead of corrupting what lies beyond.
// Threads: an object is made, fenced and destroyed by one thread; its bytes may be used by any.
#pragma once

#include <cstddef>
#include <cstdint>

class PageMemory {
 public:
  // The system's page size in bytes.
  static size_t PageBytes();

  PageMemory() = default;
  // `bytes` rounded up to whole pages, zeroed, readable and writable; empty (data() null)
  // when `bytes` is 0 or the memory cannot be had.
  explicit PageMemory(size_t bytes);
  ~PageMemory();
  PageMemory(PageMemory&& other) noexcept;
  PageMemory& operator=(PageMemory&& other) noexcept;
  PageMemory(const PageMemory&) = delete;
  PageMemory& operator=(const PageMemory&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }  // whole pages

  // Makes the pages of [offset, offset + bytes) inaccessible; both must be multiples of the
  // page size and the range inside the memory. False (nothing changed) otherwise or when the
  // system refuses.
  bool FenceOff(size_t offset, size_t bytes);

 private:
  void Release();
  // The system's side (PageMemoryPosix.cpp, PageMemoryWin32.cpp): whole pages in and out.
  static void* MapPages(size_t bytes);
  static void UnmapPages(void* address, size_t bytes);
  static bool ProtectNoAccess(void* address, size_t bytes);

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Page memory on POSIX: an anonymous private mapping, mprotect for the fences.
#include <sys/mman.h>
#include <unistd.h>

#include "platform/PageMemory.h"

size_t PageMemory::PageBytes() {
  const long page = sysconf(_SC_PAGESIZE);
  // sysconf returns -1 on failure, and a zero or negative size would break the rounding in the
  // constructor.
  return page > 0 ? static_cast<size_t>(page) : 4096u;
}

void* PageMemory::MapPages(size_t bytes) {
  // Anonymous mappings start zeroed, so no clearing is needed.
  void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap signals failure with MAP_FAILED, while the constructor tests for null.
  return mapping == MAP_FAILED ? nullptr : mapping;
}

void PageMemory::UnmapPages(void* address, size_t bytes) { munmap(address, bytes); }

bool PageMemory::ProtectNoAccess(void* address, size_t bytes) {
  return mprotect(address, bytes, PROT_NONE) == 0;
}

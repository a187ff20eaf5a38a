// Page memory on Windows: VirtualAlloc (reserved and committed at once), VirtualProtect with
// PAGE_NOACCESS for the fences.
#include "platform/Win32Headers.h"

#include "platform/PageMemory.h"

size_t PageMemory::PageBytes() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwPageSize != 0 ? info.dwPageSize : 4096u;
}

void* PageMemory::MapPages(size_t bytes) {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void PageMemory::UnmapPages(void* address, size_t) { VirtualFree(address, 0, MEM_RELEASE); }

bool PageMemory::ProtectNoAccess(void* address, size_t bytes) {
  DWORD previous = 0;
  return VirtualProtect(address, bytes, PAGE_NOACCESS, &previous) != FALSE;
}

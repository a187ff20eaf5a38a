// Named shared memory on Windows: a file mapping backed by the paging file, in the session's
// own namespace, under the default security of the user's token (the user and the system
// only). A name lives exactly as long as some process holds a handle on the mapping (a view
// alone keeps the memory, not the name), so there is never a stale object to replace, and no
// one can replace a live one: Create fails while the name is in use.
#include "platform/Win32Headers.h"

#include <aclapi.h>

#include <new>
#include <string>

#include "platform/Futex.h"
#include "platform/SharedMemory.h"

namespace {

std::wstring WideName(const std::string& name) { return std::wstring(name.begin(), name.end()); }

size_t PageRound(size_t bytes) {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  const size_t page = info.dwPageSize != 0 ? info.dwPageSize : 4096;
  return (bytes + page - 1) / page * page;
}

// The bytes mapped at `data`: the region's size, whole pages.
size_t MappedBytes(const void* data) {
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(data, &info, sizeof(info)) != sizeof(info)) return 0;
  return info.RegionSize;
}

}  // namespace

// Wraps a mapped view (taking the mapping and the view, released on failure) and registers
// its words for cross-process waits.
std::unique_ptr<SharedMemory> SharedMemory::Adopt(const std::string& name, void* mapping, void* data,
                                                  size_t bytes) {
  std::unique_ptr<SharedMemory> memory(new (std::nothrow)
                                           SharedMemory(name, -1, static_cast<uint8_t*>(data), bytes));
  if (!memory) {
    UnmapViewOfFile(data);
    CloseHandle(mapping);
    return nullptr;
  }
  memory->mapping_ = mapping;
  RegisterSharedWords(data, bytes, name);
  return memory;
}

SharedMemory::SharedMemory(std::string name, int fd, uint8_t* data, size_t size)
    : name_(std::move(name)), fd_(fd), data_(data), size_(size) {}

SharedMemory::~SharedMemory() {
  if (data_ != nullptr) {
    UnregisterSharedWords(data_);
    UnmapViewOfFile(data_);
  }
  if (void* mapping = mapping_.exchange(nullptr)) CloseHandle(mapping);
}

std::unique_ptr<SharedMemory> SharedMemory::Create(const std::string& name, size_t bytes) {
  if (name.empty() || bytes == 0) return nullptr;
  const uint64_t size = bytes;
  // SEC_COMMIT charges the whole size now, so a full paging file fails here.
  HANDLE mapping =
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_COMMIT,
                         static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), WideName(name).c_str());
  if (mapping == nullptr) return nullptr;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mapping);
    return nullptr;
  }
  void* data = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, bytes);
  if (data == nullptr) {
    CloseHandle(mapping);
    return nullptr;
  }
  return Adopt(name, mapping, data, bytes);
}

std::unique_ptr<SharedMemory> SharedMemory::Open(const std::string& name, size_t minBytes, size_t maxBytes) {
  if (name.empty()) return nullptr;
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, WideName(name).c_str());
  if (mapping == nullptr) return nullptr;
  void* data = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
  if (data == nullptr) {
    CloseHandle(mapping);
    return nullptr;
  }
  // A mapping's size is seen in whole pages only: it must cover minBytes and stay within the
  // page that ends maxBytes; the object then uses at most maxBytes of it.
  const size_t mapped = MappedBytes(data);
  if (mapped == 0 || mapped < minBytes || mapped > PageRound(maxBytes)) {
    UnmapViewOfFile(data);
    CloseHandle(mapping);
    return nullptr;
  }
  return Adopt(name, mapping, data, mapped < maxBytes ? mapped : maxBytes);
}

// Names go with the last handle; there is nothing to remove.
void SharedMemory::Unlink(const std::string& /*name*/) {}

// While this object holds the mapping, its name can refer to nothing else.
bool SharedMemory::StillNamed() const { return mapping_.load() != nullptr; }

// The view keeps the memory; the name goes with the last handle.
void SharedMemory::UnlinkIfOurs() {
  if (void* mapping = mapping_.exchange(nullptr)) CloseHandle(mapping);
}

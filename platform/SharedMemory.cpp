#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

namespace {

bool NamespaceCharOk(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

std::string NamespacePrefix() {
  const char* value = std::getenv("PELLUCAM_NAMESPACE");
  if (value == nullptr) return {};
  std::string_view prefix(value);
  if (prefix.size() > 64) return {};
  for (char c : prefix) {
    if (!NamespaceCharOk(c)) return {};
  }
  return std::string(prefix);
}

// The object must be ours and closed to everyone else, or a peer could read or forge it.
bool PrivateToUs(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::string SharedNamespace() { return NamespacePrefix(); }

std::string SharedObjectName(std::string_view base) {
  if (base.empty() || base.find('/') != std::string_view::npos) return {};
  std::string name = "/";
  name += NamespacePrefix();
  name += base;
  return name;
}

SharedMemory::SharedMemory(std::string name, int fd, uint8_t* data, size_t size)
    : name_(std::move(name)), fd_(fd), data_(data), size_(size) {}

SharedMemory::~SharedMemory() {
  if (data_ != nullptr) munmap(data_, size_);
  if (fd_ >= 0) close(fd_);
}

std::unique_ptr<SharedMemory> SharedMemory::Create(const std::string& name, size_t bytes) {
  if (name.empty() || bytes == 0) return nullptr;
  shm_unlink(name.c_str());
  int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  // The umask may have narrowed the mode, never widened it; make it exactly 0600.
  if (fchmod(fd, 0600) != 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0 ||
      posix_fallocate(fd, 0, static_cast<off_t>(bytes)) != 0) {
    close(fd);
    shm_unlink(name.c_str());
    return nullptr;
  }
  void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    close(fd);
    shm_unlink(name.c_str());
    return nullptr;
  }
  std::unique_ptr<SharedMemory> memory(new (std::nothrow) SharedMemory(name, fd, static_cast<uint8_t*>(data), bytes));
  if (!memory) {
    munmap(data, bytes);
    close(fd);
    shm_unlink(name.c_str());
  }
  return memory;
}

std::unique_ptr<SharedMemory> SharedMemory::Open(const std::string& name, size_t minBytes, size_t maxBytes) {
  if (name.empty()) return nullptr;
  int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) return nullptr;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !PrivateToUs(st) || st.st_size < 0 || static_cast<size_t>(st.st_size) < minBytes ||
      static_cast<size_t>(st.st_size) > maxBytes || st.st_size == 0) {
    close(fd);
    return nullptr;
  }
  const size_t bytes = static_cast<size_t>(st.st_size);
  void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  std::unique_ptr<SharedMemory> memory(new (std::nothrow) SharedMemory(name, fd, static_cast<uint8_t*>(data), bytes));
  if (!memory) {
    munmap(data, bytes);
    close(fd);
  }
  return memory;
}

void SharedMemory::Unlink(const std::string& name) {
  if (!name.empty()) shm_unlink(name.c_str());
}

bool SharedMemory::StillNamed() const {
  struct stat mine{};
  if (fstat(fd_, &mine) != 0 || mine.st_nlink == 0) return false;
  int fd = shm_open(name_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) return false;
  struct stat named{};
  const bool same = fstat(fd, &named) == 0 && named.st_ino == mine.st_ino && named.st_dev == mine.st_dev;
  close(fd);
  return same;
}

void SharedMemory::UnlinkIfOurs() {
  if (StillNamed()) shm_unlink(name_.c_str());
}

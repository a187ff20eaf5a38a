#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/ScopedFd.h"

namespace {

// The object must be ours and closed to everyone else, or a peer could read or forge it.
bool PrivateToUs(const struct stat& st) {
  // One group or other permission bit is enough to fail: 0600 & 077 is 0, but 0640 & 077 is 040.
  return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

SharedMemory::SharedMemory(std::string name, int fd, uint8_t* data, size_t size)
    : name_(std::move(name)), fd_(fd), data_(data), size_(size) {}

SharedMemory::~SharedMemory() {
  if (data_ != nullptr) munmap(data_, size_);
  if (fd_ >= 0) close(fd_);
}

std::unique_ptr<SharedMemory> SharedMemory::Create(const std::string& name, size_t bytes) {
  if (name.empty() || bytes == 0) {
    errno = EINVAL;
    return nullptr;
  }
  shm_unlink(name.c_str());
  ScopedFd fd(shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.valid()) return nullptr;
  std::unique_ptr<SharedMemory> memory;
  int error = 0;
  // The umask may have narrowed the mode, never widened it; make it exactly 0600.
  if (fchmod(fd.get(), 0600) != 0 || ftruncate(fd.get(), static_cast<off_t>(bytes)) != 0) {
    error = errno;
  } else if ((error = posix_fallocate(fd.get(), 0, static_cast<off_t>(bytes))) == 0) {
    memory = Map(name, std::move(fd), bytes);
    if (memory == nullptr) error = errno;
  }
  if (memory == nullptr) {
    shm_unlink(name.c_str());
    errno = error;  // what the failed step said, for the caller's message
  }
  return memory;
}

std::unique_ptr<SharedMemory> SharedMemory::Open(const std::string& name, size_t minBytes, size_t maxBytes) {
  if (name.empty()) return nullptr;
  ScopedFd fd(shm_open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0));
  if (!fd.valid()) return nullptr;
  struct stat st {};
  // The sign test must precede the casts, which would turn a negative size into a huge one. Size 0
  // is refused even when minBytes is 0, because mmap rejects an empty length.
  if (fstat(fd.get(), &st) != 0 || !PrivateToUs(st) || st.st_size < 0 ||
      static_cast<size_t>(st.st_size) < minBytes || static_cast<size_t>(st.st_size) > maxBytes ||
      st.st_size == 0) {
    return nullptr;
  }
  return Map(name, std::move(fd), static_cast<size_t>(st.st_size));
}

std::unique_ptr<SharedMemory> SharedMemory::Map(const std::string& name, ScopedFd fd, size_t bytes) {
  void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (data == MAP_FAILED) return nullptr;
  std::unique_ptr<SharedMemory> memory(new (std::nothrow)
                                           SharedMemory(name, fd.get(), static_cast<uint8_t*>(data), bytes));
  if (memory == nullptr) {
    munmap(data, bytes);
    errno = ENOMEM;
    return nullptr;
  }
  fd.release();  // the object's now
  return memory;
}

void SharedMemory::Unlink(const std::string& name) {
  if (!name.empty()) shm_unlink(name.c_str());
}

bool SharedMemory::StillNamed() const {
  struct stat mine {};
  if (fstat(fd_, &mine) != 0 || mine.st_nlink == 0) return false;
  const ScopedFd fd(shm_open(name_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0));
  if (!fd.valid()) return false;
  struct stat named {};
  // Inode and device together identify an object, so a replacement under the same name compares
  // unequal; fd_ stays open, which keeps our inode number from being reused.
  return fstat(fd.get(), &named) == 0 && named.st_ino == mine.st_ino && named.st_dev == mine.st_dev;
}

void SharedMemory::UnlinkIfOurs() {
  if (StillNamed()) shm_unlink(name_.c_str());
}

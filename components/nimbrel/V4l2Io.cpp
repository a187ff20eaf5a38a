/*
 * Backs the V4l2Io table with the real system calls and picks the table callers get. CurrentV4l2Io
 * looks for an installed table on each call and falls back to the constant kernel one, whose
 * entries forward straight to the system. Node listing scans /dev and returns the matching paths
 * in device number order.
 */
#include "components/nimbrel/V4l2Io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

int RealOpen(const char* path, int flags) { return ::open(path, flags); }
int RealClose(int fd) { return ::close(fd); }
int RealIoctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
void* RealMmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  return ::mmap(address, length, protection, flags, fd, offset);
}
int RealMunmap(void* address, size_t length) { return ::munmap(address, length); }
int RealPoll(struct pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }

// "video" followed by digits only.
bool IsVideoNodeName(const char* name, long* number) {
  if (std::strncmp(name, "video", 5) != 0 || name[5] == '\0') return false;
  for (const char* p = name + 5; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  *number = std::strtol(name + 5, nullptr, 10);
  return true;
}

std::vector<std::string> RealListNodes() {
  std::vector<std::pair<long, std::string>> found;
  DIR* dir = ::opendir("/dev");
  // An unreadable /dev gives the same empty list as one without video nodes.
  if (dir == nullptr) return {};
  while (const dirent* entry = ::readdir(dir)) {
    long number = 0;
    if (IsVideoNodeName(entry->d_name, &number))
      found.emplace_back(number, std::string("/dev/") + entry->d_name);
  }
  ::closedir(dir);
  // Pairs compare by number first, so /dev/video2 comes before /dev/video10; sorting the path
  // strings would reverse them.
  std::sort(found.begin(), found.end());
  std::vector<std::string> nodes;
  for (auto& f : found) nodes.push_back(std::move(f.second));
  return nodes;
}

// Entries are matched by position, so their order must follow the members of V4l2Io.
const V4l2Io kKernelIo = {RealOpen, RealClose, RealIoctl, RealMmap, RealMunmap, RealPoll, RealListNodes};

}  // namespace

const V4l2Io& CurrentV4l2Io() {
  const V4l2Io* installed = Component<V4l2Io>::Get();
  return installed != nullptr ? *installed : kKernelIo;
}

int V4l2Ioctl(const V4l2Io& io, int fd, unsigned long request, void* arg) {
  int r;
  // Only an interrupted call repeats; other failures return -1 at once, with errno left for the
  // caller.
  do {
    r = io.ioctl(fd, request, arg);
  } while (r == -1 && errno == EINTR);
  return r;
}

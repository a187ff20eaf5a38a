// The system calls through which the capture proxy reaches V4L2 device nodes, as a table so
// that tests can stand a scripted device in for the kernel. Errors are reported as the
// calls do: -1 (MAP_FAILED for mmap) with errno set.
// Threads: the table is read on every call; tests install theirs before any device is used
// and remove it after the last one is released.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/ComponentTable.h"

struct V4l2Io {
  int (*open)(const char* path, int flags);
  int (*close)(int fd);
  int (*ioctl)(int fd, unsigned long request, void* arg);
  void* (*mmap)(void* address, size_t length, int protection, int flags, int fd, off_t offset);
  int (*munmap)(void* address, size_t length);
  int (*poll)(struct pollfd* fds, nfds_t count, int timeoutMs);
  // The device nodes to consider for enumeration ("/dev/video0", ...), by number.
  std::vector<std::string> (*listNodes)();
};

// The installed table (Component<V4l2Io>), or the kernel's.
const V4l2Io& CurrentV4l2Io();

// ioctl retried while interrupted by a signal.
int V4l2Ioctl(const V4l2Io& io, int fd, unsigned long request, void* arg);

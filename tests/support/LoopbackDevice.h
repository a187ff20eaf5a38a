// The first v4l2loopback device on this machine, for the tests that feed one (they skip
// without it).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <string>

// The device's path, or empty when there is none.
inline std::string LoopbackDevice() {
  DIR* dev = opendir("/dev");
  if (dev == nullptr) return {};
  std::string found;
  while (dirent* e = readdir(dev)) {
    if (std::strncmp(e->d_name, "video", 5) != 0) continue;
    const std::string path = std::string("/dev/") + e->d_name;
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) continue;
    v4l2_capability cap{};
    const bool loopback = ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 &&
                          std::strstr(reinterpret_cast<const char*>(cap.driver), "loopback");
    close(fd);
    if (loopback) {
      found = path;
      break;
    }
  }
  closedir(dev);
  return found;
}

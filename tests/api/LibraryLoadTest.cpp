// Loading the shared library, as a host that only links it does, changes nothing outside it:
// no shared memory opened or removed, no descriptor left open, FFmpeg's log left to the host.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "components/pellucam/PellucamLayout.h"
#include "platform/SharedMemory.h"
#include "tests/support/OwnNamespace.h"

namespace {

std::set<std::string> OpenDescriptors() {
  std::set<std::string> open;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return open;
  const std::string scan = std::to_string(dirfd(dir));  // the listing's own descriptor
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.' || entry->d_name == scan) continue;
    char target[512] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (readlink(link.c_str(), target, sizeof(target) - 1) > 0)
      open.insert(std::string(entry->d_name) + " " + target);
  }
  closedir(dir);
  return open;
}

// What av_log writes to stderr meanwhile.
std::string StderrOfAvLog() {
  std::fflush(stderr);
  char path[] = "/tmp/kvx-load-test.XXXXXX";
  const int capture = mkstemp(path);
  if (capture < 0) return "(no capture file)";
  unlink(path);
  const int saved = dup(STDERR_FILENO);
  dup2(capture, STDERR_FILENO);
  av_log(nullptr, AV_LOG_ERROR, "probe line\n");
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  char text[256] = {};
  const ssize_t n = pread(capture, text, sizeof(text) - 1, 0);
  close(capture);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

TEST(LibraryLoadTest, LoadingTouchesNoSharedMemoryNorTheHostsFfmpegLog) {
  UseOwnNamespace();
  // A camera segment whose producer is gone: loading must neither open nor remove it.
  const std::string name = SharedObjectName(kPellucamSegmentName);
  std::unique_ptr<SharedMemory> dead = SharedMemory::Create(name, kPellucamTotalBytes);
  ASSERT_TRUE(dead);
  InitSegmentHeader(dead->data());
  ASSERT_NE(StderrOfAvLog().find("probe line"), std::string::npos);

  const std::set<std::string> before = OpenDescriptors();
  void* library = dlopen(KVX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const std::set<std::string> after = OpenDescriptors();

  EXPECT_TRUE(dead->StillNamed()) << "loading removed the segment " << name;
  for (const std::string& fd : after) EXPECT_EQ(before.count(fd), 1u) << "loading left open: " << fd;
  EXPECT_NE(StderrOfAvLog().find("probe line"), std::string::npos) << "loading took over FFmpeg's log";
  EXPECT_NE(dlsym(library, "KVX_Initialize"), nullptr);
  // The library stays loaded: unloading it would leave what the libraries it brought allocated
  // at their start unreachable, which the leak checker reports.
  dead->UnlinkIfOurs();
}

}  // namespace

// The file opener: opens a regular file read-only and hands back its descriptor. Anything
// else (a directory, a device, a FIFO) is refused, and the open never blocks: a FIFO nobody
// writes to would otherwise hold the caller (the host's thread, or the worker and every
// synchronous call behind it) for good.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/ComponentTable.h"
#include "platform/ScopedFd.h"
#include "platform/Utf16.h"
#include "platform/uQb.h"

namespace {

// Paths longer than this many code units are refused (the longest POSIX path).
constexpr size_t kMaxPathUnits = 4096;

intptr_t OpenFile(const char16_t* path, int32_t /*mode*/, int32_t /*flags*/) {
  std::string utf8;
  if (!PathField16ToUtf8(path, kMaxPathUnits, utf8)) return -1;
  // Non-blocking for the open only: a FIFO opens at once here and is then refused.
  ScopedFd fd(::open(utf8.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return -1;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  // Reads of the regular file block as usual.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
  return fd.release();  // the caller's from here
}

const QbApi kRealQb = {OpenFile};

}  // namespace

void InstallRealQb() { Component<QbApi>::Install(&kRealQb); }

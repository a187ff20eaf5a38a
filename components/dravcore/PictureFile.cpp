// Reading a picture file whole. Only regular files are read: a directory, a device or a FIFO
// is refused, and the open never blocks on a FIFO.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "components/dravcore/PictureDecoder.h"
#include "platform/ScopedFd.h"

bool ReadPictureFile(const std::string& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  const ScopedFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file.valid()) return false;
  const int fd = file.get();
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_size <= 0 || static_cast<uint64_t>(st.st_size) > kPictureMaxFileBytes) return false;
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // an error, or the file shrank while it was read
    done += static_cast<size_t>(n);
  }
  if (done != bytes.size()) {
    bytes.clear();
    return false;
  }
  return true;
}

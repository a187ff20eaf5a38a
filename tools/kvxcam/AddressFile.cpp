/*
 * Puts one line of text in place through a private temporary file and a rename, so a reader meets
 * the old content or the new, not a half. Write records path, device and inode only after the
 * rename succeeds. The destructor compares them with what is there now and leaves another
 * program's replacement alone.
 */
#include "tools/kvxcam/AddressFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// "a" gives ".", "/a" gives "/", "/run/a" gives "/run".
std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool AddressFile::Write(const std::string& path, const std::string& url, std::string* error) {
  const std::string folder = Folder(path);
  struct stat st {};
  if (path.empty() || path.back() == '/' || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = "the address file " + path + " cannot be written: its folder " + folder + " does not exist";
    return false;
  }
  // Mode 1777 passes, 0777 is refused.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
    *error = "the address file " + path + " is refused: others may replace files in " + folder +
             "; choose a folder of your own (the user's runtime folder, say)";
    return false;
  }
  // Beside the target, hence on its file system, which rename needs.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());  // O_EXCL, mode 0600
  if (fd < 0) {
    *error = "the address file " + path + " cannot be written: " + std::strerror(errno);
    return false;
  }
  struct stat written {};
  const bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, url + "\n") && fstat(fd, &written) == 0;
  // close may change errno, so the earlier failure's reason is kept.
  const int saved = errno;
  close(fd);
  if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "the address file " + path + " cannot be written: " + std::strerror(ok ? errno : saved);
    unlink(temporary.c_str());
    return false;
  }
  path_ = path;
  device_ = written.st_dev;
  inode_ = written.st_ino;
  return true;
}

AddressFile::~AddressFile() {
  struct stat st {};
  // lstat examines a symbolic link itself, not its target.
  if (!path_.empty() && lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
    unlink(path_.c_str());
  }
}

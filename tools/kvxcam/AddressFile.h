// The control page's address with its token, kept in a file only the user can read, so that
// what kvxcam prints (and a service's journal keeps) names the file instead of the token.
// Thread: the main thread, at start and at exit.
#pragma once

#include <sys/types.h>

#include <string>

class AddressFile {
 public:
  // Writes `url` and a newline to `path`, mode 0600, replacing what was there in one step (a
  // file beside it, renamed over it). Refused, with the reason in `error`, when the folder is
  // missing or others may replace files in it (writable by others without the sticky bit).
  bool Write(const std::string& path, const std::string& url, std::string* error);
  // Removes the file if it is still the one written.
  ~AddressFile();

 private:
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

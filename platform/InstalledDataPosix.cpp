// Where the loaded file lies on POSIX: dladdr on our own code, resolved to its real path.
#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "platform/InstalledData.h"

std::string LoadedFileFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&LoadedFileFolder), &info) == 0 || info.dli_fname == nullptr) {
    return std::string();
  }
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr) return std::string();
  const std::string library(resolved);
  const size_t slash = library.rfind('/');
  return slash == std::string::npos ? std::string() : library.substr(0, slash);
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

#include "platform/InstalledData.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/Utf16.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

// The data folder seen from the folder that holds the library (set by the build from the
// install layout).
#ifndef KVX_DATA_FROM_LIBDIR
#define KVX_DATA_FROM_LIBDIR "../share/uKvxCoreLib"
#endif

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The data folder beside the file this code was loaded from; empty when there is none.
std::string DataDirectory() {
#if defined(_WIN32)
  return std::string();  // the Windows build keeps its data beside the host executable
#else
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&DataDirectory), &info) == 0 || info.dli_fname == nullptr) {
    return std::string();
  }
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr) return std::string();
  std::string library(resolved);
  const size_t slash = library.rfind('/');
  if (slash == std::string::npos) return std::string();
  const std::string directory = InstalledDataFolderFor(library.substr(0, slash));
  struct stat folder {};
  if (stat(directory.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return std::string();
  return directory;
#endif
}

}  // namespace

std::string InstalledDataFolderFor(const std::string& libraryFolder) {
  return libraryFolder + "/" + KVX_DATA_FROM_LIBDIR;
}

std::string InstalledDataFile(std::string_view name) {
  const std::string directory = DataDirectory();
  if (directory.empty() || name.empty()) return std::string();
  std::string path = directory + "/" + std::string(name);
  return IsRegularFile(path) ? path : std::string();
}

bool FallBackToInstalledFile(char16_t* path, size_t capacity, std::string_view name) {
  if (path == nullptr || capacity == 0) return false;
  std::string current;
  if (PathField16ToUtf8(path, capacity, current) && IsRegularFile(current)) return false;
  const std::string installed = InstalledDataFile(name);
  std::u16string wide;
  if (installed.empty() || !Utf8ToUtf16(installed, wide) || wide.size() + 1 > capacity) return false;
  std::memcpy(path, wide.data(), wide.size() * sizeof(char16_t));
  path[wide.size()] = u'\0';
  return true;
}

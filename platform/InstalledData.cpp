#include "platform/InstalledData.h"

#include <cstring>

#include "platform/Utf16.h"

// The data folder seen from the folder that holds the library (set by the build from the
// install layout; "." when the data lies beside the library).
#ifndef KVX_DATA_FROM_LIBDIR
#define KVX_DATA_FROM_LIBDIR "../share/uKvxCoreLib"
#endif

namespace {

// The data folder beside the file this code was loaded from; empty when there is none.
std::string DataDirectory() {
  const std::string library = LoadedFileFolder();
  return library.empty() ? std::string() : InstalledDataFolderFor(library);
}

}  // namespace

std::string InstalledDataFolderFor(const std::string& libraryFolder) {
  const std::string_view relative = KVX_DATA_FROM_LIBDIR;
  if (relative.empty() || relative == ".") return libraryFolder;
  return libraryFolder + "/" + std::string(relative);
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

// Where the loaded file lies on Windows: the module that holds our own code (a DLL, or the
// program it is linked into).
#include "platform/Win32Headers.h"

#include "platform/InstalledData.h"
#include "platform/ModulePath.h"
#include "platform/Utf16.h"

std::string LoadedFileFolder() {
  void* self = ModuleHolding(reinterpret_cast<const void*>(&LoadedFileFolder));
  if (self == nullptr) return std::string();
  const std::u16string path = ModuleFilePath(self);
  const size_t slash = path.find_last_of(u"\\/");
  std::string folder;
  if (slash == std::u16string::npos || !Utf16ToUtf8(std::u16string_view(path).substr(0, slash), folder)) {
    return std::string();
  }
  return folder;
}

bool IsRegularFile(const std::string& path) {
  std::u16string wide;
  if (path.empty() || !Utf8ToUtf16(path, wide)) return false;
  const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(wide.c_str()));
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// Reading a picture file whole on Windows. Only files on a disk are read: a console, a pipe
// or another device is refused, so the read never blocks.
#include "platform/Win32Headers.h"

#include <algorithm>
#include <string>

#include "components/dravcore/PictureDecoder.h"
#include "platform/Utf16.h"

bool ReadPictureFile(const std::string& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  std::u16string wide;
  if (!Utf8ToUtf16(path, wide) || wide.empty()) return false;
  HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  struct Closer {
    HANDLE file;
    ~Closer() { CloseHandle(file); }
  } closer{file};
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) return false;
  if (size.QuadPart <= 0 || static_cast<uint64_t>(size.QuadPart) > kPictureMaxFileBytes) return false;
  bytes.resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    if (!ReadFile(file, bytes.data() + done, ask, &n, nullptr) || n == 0)
      break;  // an error, or the file shrank
    done += n;
  }
  if (done != bytes.size()) {
    bytes.clear();
    return false;
  }
  return true;
}

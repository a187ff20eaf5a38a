// The file opener on Windows: opens a file for reading with CreateFileW and hands back its
// handle. Only files on a disk are kept: a console, a serial port, a pipe or any other
// device is closed again, so no later read can block on it.
#include "platform/Win32Headers.h"

#include "platform/ComponentTable.h"
#include "platform/Utf16.h"
#include "platform/uQb.h"

namespace {

// Paths longer than this many code units are refused (the longest Windows path).
constexpr size_t kMaxPathUnits = 32767;

intptr_t OpenFile(const char16_t* path, int32_t /*mode*/, int32_t /*flags*/) {
  if (path == nullptr) return -1;
  const size_t length = BoundedLength16(path, kMaxPathUnits);
  if (length == 0 || length >= kMaxPathUnits) return -1;
  HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(file);
    return -1;
  }
  return reinterpret_cast<intptr_t>(file);
}

const QbApi kRealQb = {OpenFile};

}  // namespace

void InstallRealQb() { Component<QbApi>::Install(&kRealQb); }

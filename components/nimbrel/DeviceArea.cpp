/*
 * Packs a device's path and name into the fixed UTF-16 fields of a descriptor and takes the path
 * back out, checking it again on the way. A path that is too long fails the write, while a long
 * name is only shortened.
 */
#include "components/nimbrel/DeviceArea.h"

#include <cstring>
#include <string_view>

#include "components/nimbrel/SystemCaptureDevices.h"
#include "platform/Nimbrel.h"
#include "platform/Utf16.h"

namespace {

constexpr size_t kPathUnits = sizeof(NimbrelDeviceArea::devicePath) / sizeof(char16_t);
constexpr size_t kNameUnits = sizeof(NimbrelDeviceArea::deviceName) / sizeof(char16_t);

std::string TestPatternPathUtf8() {
  std::string out;
  Utf16ToUtf8(kNimbrelTestPatternPath, out);
  return out;
}

}  // namespace

bool IsTestPatternPath(const std::string& path) { return path == TestPatternPathUtf8(); }

bool WriteDeviceArea(SourceDescriptor* descriptor, const std::string& path, const std::string& name) {
  // Cleared before the checks, so a refused path leaves an all-zero descriptor.
  std::memset(descriptor, 0, sizeof(*descriptor));
  std::u16string path16;
  // A path of exactly kPathUnits is refused too: the last unit must stay 0 to end the string.
  if (!Utf8ToUtf16(path, path16) || path16.size() >= kPathUnits) return false;
  std::u16string name16;
  Utf8ToUtf16(name, name16);  // a name that is not UTF-8 keeps what converted
  if (name16.size() >= kNameUnits) name16.resize(kNameUnits - 1);
  NimbrelDeviceArea area{};
  std::memcpy(area.devicePath, path16.data(), path16.size() * sizeof(char16_t));
  std::memcpy(area.deviceName, name16.data(), name16.size() * sizeof(char16_t));
  std::memcpy(descriptor->deviceArea, &area, sizeof(area));
  return true;
}

bool ReadDevicePath(const SourceDescriptor* descriptor, std::string* path) {
  if (descriptor == nullptr) return false;
  NimbrelDeviceArea area;
  // Copied out rather than cast, so the descriptor's bytes need no particular alignment.
  std::memcpy(&area, descriptor->deviceArea, sizeof(area));
  std::string utf8;
  if (!PathField16ToUtf8(area.devicePath, kPathUnits, utf8)) return false;
  if (IsTestPatternPath(utf8)) {
    *path = std::move(utf8);
    return true;
  }
  // `*path` is written only after a check has passed; on false the caller's string is unchanged.
  if (!IsSystemCaptureDevicePath(utf8)) return false;
  *path = std::move(utf8);
  return true;
}

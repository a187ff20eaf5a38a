/*
 * Builds the device list in two steps. ListCaptureDevices enumerates through the library and
 * leaves the modes empty; AskModes then opens one device through the proxy, using the descriptor
 * from that list, and reads its sizes and the rates for each size. DescribeModes only words what
 * AskModes stored, so before that call it reports the sizes as unknown.
 */
#include "tools/kvxcam/DeviceCatalog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/Nimbrel.h"

namespace {

// Bytes 0..3 name the category: 0, video capture devices.
constexpr uint8_t kVideoCapture[8] = {};

std::string Field(const char16_t* text, size_t capacity) {
  std::string utf8;
  ToUtf8(text, capacity, utf8);
  return utf8;
}

// Asks twice, first for the count and then for the values. T must be the type the property's
// values have, since the buffer is passed untyped by size.
template <typename T>
std::vector<T> ListValues(const SourceDescriptor* device, int32_t code) {
  uint32_t count = 0;
  // A negative result is accepted here if a count was still given.
  if (NimbrelListPropertyValues(device, code, &count, nullptr) < 0 && count == 0) return {};
  std::vector<T> values(std::min<uint32_t>(count, 4096));
  count = static_cast<uint32_t>(values.size());
  if (NimbrelListPropertyValues(device, code, &count, values.data()) < 0) return {};
  // The second call may fill fewer than were announced: 10 announced and 7 filled leaves 7.
  values.resize(std::min<size_t>(count, values.size()));
  return values;
}

std::vector<CaptureMode> ModesOf(const SourceDescriptor& listed) {
  // A static initialiser runs once even when several threads arrive together.
  static const bool installed = [] {
    InstallRealNimbrel();
    return true;
  }();
  if (!installed) return {};
  // The proxy keys its sessions by the descriptor's address: a copy of our own.
  const SourceDescriptor device = listed;
  const uint64_t opened = kProxyStateOpened;
  const uint64_t released = kProxyStateReleased;
  std::vector<CaptureMode> modes;
  // A device that does not open gives an empty list, and there is nothing to release.
  if (NimbrelSetState(&device, &opened) < 0) return modes;
  for (const NimbrelFrameSize& size : ListValues<NimbrelFrameSize>(&device, kPropFrameSize)) {
    NimbrelPropertyValue value;
    value.width = size.width;
    value.height = size.height;
    CaptureMode mode{size.width, size.height, {}};
    // Rates depend on the size, so the size is set before they are listed. A refused size is still
    // kept, without rates.
    if (NimbrelSetProperty(&device, kPropFrameSize, &value) >= 0)
      mode.rates = ListValues<double>(&device, kPropFrameRate);
    modes.push_back(std::move(mode));
  }
  (void)NimbrelSetState(&device, &released);  // the catalog is read; letting go has nothing to report
  return modes;
}

// Rounds to hundredths, and %g drops trailing zeros: 29.97003 becomes "29.97" and 30.0 becomes
// "30".
std::string Rate(double rate) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", std::round(rate * 100.0) / 100.0);
  return text;
}

}  // namespace

void AskModes(DeviceInfo* device) { device->modes = ModesOf(device->descriptor); }

std::vector<DeviceInfo> ListCaptureDevices() {
  std::vector<SourceDescriptor> list;
  // A device may come between counting and listing; the list is then asked for again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int32_t count = KVX_GetDevNum(kVideoCapture);
    if (count <= 0) return {};
    list.assign(static_cast<size_t>(std::min(count, 256)), SourceDescriptor{});
    // Goes in as the room in the list and comes back as the number filled, which is clamped to
    // that room below.
    int32_t n = static_cast<int32_t>(list.size());
    const int32_t r = KVX_EnumDev(kVideoCapture, &n, reinterpret_cast<uintptr_t>(list.data()));
    if (r >= 0) {
      list.resize(static_cast<size_t>(std::clamp<int32_t>(n, 0, static_cast<int32_t>(list.size()))));
      break;
    }
    // Leaves the result empty if the third attempt fails as well.
    list.clear();
  }
  std::vector<DeviceInfo> devices;
  for (const SourceDescriptor& descriptor : list) {
    NimbrelDeviceArea area;
    std::memcpy(&area, descriptor.deviceArea, sizeof(area));
    DeviceInfo info;
    info.path = Field(area.devicePath, std::size(area.devicePath));
    info.name = Field(area.deviceName, std::size(area.deviceName));
    info.descriptor = descriptor;
    devices.push_back(std::move(info));
  }
  return devices;
}

std::string DescribeModes(const DeviceInfo& device) {
  if (device.modes.empty()) return "sizes unknown (the device could not be opened)";
  std::string text;
  for (const CaptureMode& mode : device.modes) {
    if (!text.empty()) text += "; ";
    text += std::to_string(mode.width) + "x" + std::to_string(mode.height);
    // A size without rates stands alone, as in "640x480".
    if (mode.rates.empty()) continue;
    text += " at ";
    for (size_t i = 0; i < mode.rates.size(); ++i) text += (i > 0 ? ", " : "") + Rate(mode.rates[i]);
    text += " fps";
  }
  return text;
}

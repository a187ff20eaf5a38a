// The system's capture devices on Linux: /dev/video<N> nodes that capture video.
#include <string_view>

#include "components/nimbrel/SystemCaptureDevices.h"
#include "components/nimbrel/V4l2CaptureDevice.h"
#include "components/nimbrel/V4l2Io.h"

namespace {

constexpr std::string_view kVideoNodePrefix = "/dev/video";

}  // namespace

// Keeps the order of listNodes. A node that Probe turns down is left out without an error, so one
// that cannot be opened is simply not listed.
std::vector<SystemCaptureDeviceInfo> ListSystemCaptureDevices() {
  std::vector<SystemCaptureDeviceInfo> found;
  for (const std::string& node : CurrentV4l2Io().listNodes()) {
    std::string name;
    if (V4l2CaptureDevice::Probe(node, &name)) found.push_back({node, name});
  }
  return found;
}

// At least one digit must follow the prefix, and nothing but digits may: "/dev/video0" passes,
// while "/dev/video" and "/dev/video0/../x" fail.
bool IsSystemCaptureDevicePath(const std::string& path) {
  if (path.size() <= kVideoNodePrefix.size() ||
      path.compare(0, kVideoNodePrefix.size(), kVideoNodePrefix) != 0) {
    return false;
  }
  for (size_t i = kVideoNodePrefix.size(); i < path.size(); ++i) {
    if (path[i] < '0' || path[i] > '9') return false;
  }
  return true;
}

std::unique_ptr<CaptureDevice> MakeSystemCaptureDevice(const std::string& path) {
  return std::make_unique<V4l2CaptureDevice>(path);
}

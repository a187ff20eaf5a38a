// The operating system's own capture devices, behind one seam: V4L2 nodes on Linux
// (SystemCaptureDevicesV4l2.cpp), Media Foundation devices on Windows
// (SystemCaptureDevicesWin32.cpp, MfCaptureDeviceWin32.cpp). The test-pattern camera is not
// among them.
// Threads: any; each call opens what it needs and keeps no state.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "components/nimbrel/CaptureDevice.h"

struct SystemCaptureDeviceInfo {
  std::string path;  // UTF-8; what a descriptor's devicePath holds
  std::string name;  // for display only
};

// The devices that capture video in a format the proxy converts, in a stable order.
std::vector<SystemCaptureDeviceInfo> ListSystemCaptureDevices();
// Whether `path` has the form of a device path of this system (only such paths are opened,
// so a descriptor cannot make the proxy open any other file).
bool IsSystemCaptureDevicePath(const std::string& path);
// A device object for `path` (not yet opened).
std::unique_ptr<CaptureDevice> MakeSystemCaptureDevice(const std::string& path);

// The capture devices with the sizes and rates each offers. The list (and the descriptors a
// selection takes) comes from the library's enumeration, as any host gets it; the sizes and
// rates come from the capture proxy itself, which kvxcam asks directly for each device: the
// library has no call for them. Asking opens the device node without streaming from it, which
// V4L2 allows while another program (or the library) streams.
// Thread: any; the engine must be running. Each call lists afresh (devices come and go).
#pragma once

#include <string>
#include <vector>

#include "tools/kvxcam/KvxHostApi.h"

struct CaptureMode {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<double> rates;  // frames per second, as the device offers them
};

struct DeviceInfo {
  std::string name;  // the device's own name
  std::string path;  // its node, or the test pattern's name
  SourceDescriptor descriptor{};
  std::vector<CaptureMode> modes;  // empty when the proxy could not open the device
};

// Names, paths and descriptors, through the library's enumeration (a synchronous call: one at a
// time, as the library answers them).
std::vector<DeviceInfo> ListCaptureDevices();
// Fills `device`'s modes from the capture proxy (opens the device node for a moment).
void AskModes(DeviceInfo* device);

// "640x480 at 30, 15 fps; 1280x720 at 7.5 fps", or why there is nothing to say.
std::string DescribeModes(const DeviceInfo& device);

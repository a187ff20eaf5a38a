// Reading and writing the device identity that the proxy keeps in a descriptor's deviceArea
// (NimbrelDeviceArea: the device path and its name, UTF-16).
// Threads: any; plain functions on the caller's records.
#pragma once

#include <string>

#include "platform/SourceDescriptor.h"

// Fills `descriptor` for the device: every byte 0, then the path and the name (cut to fit).
// False when the path does not fit or is not well-formed UTF-8.
bool WriteDeviceArea(SourceDescriptor* descriptor, const std::string& path, const std::string& name);

// The device path named by `descriptor`, in UTF-8. Only the test-pattern camera and V4L2
// nodes "/dev/video<N>" are accepted, so a descriptor cannot make the proxy open any other
// file. False for anything else (unterminated, ill-formed, another path).
bool ReadDevicePath(const SourceDescriptor* descriptor, std::string* path);

bool IsTestPatternPath(const std::string& path);

// How a device is named in a descriptor when its own path does not fit there: a descriptor's
// devicePath holds 127 UTF-16 units, and a Windows device interface link may be longer (a
// composite USB device's instance path, say). Such a link is listed by its first units and a
// hash of all of it, which the proxy maps back to the link when the device is opened.
// Threads: any; plain functions.
#pragma once

#include <string>

// Units of a device path that fit a descriptor (its 128 less the terminator).
inline constexpr size_t kListedPathUnits = 127;

// `path` itself when it fits (or is not well-formed UTF-8); otherwise its first units, "~"
// and 16 hex digits of the whole path's 64-bit FNV-1a hash, kListedPathUnits in all.
std::string ListedDevicePath(const std::string& path);
// True when `listed` is what ListedDevicePath makes of `path`.
bool ListedPathNames(const std::string& listed, const std::string& path);

// What the filter's DLL counts for DllCanUnloadNow (objects alive and server locks), and the
// DLL's own path for its registration.
// Threads: any.
#pragma once

#include <string>

#include "tools/pellucam-filter/DirectShowHeaders.h"

namespace com_module {

void ObjectCreated();
void ObjectDestroyed();
void Lock(bool lock);
bool CanUnload();

// The full path of the DLL this code is in; empty when it cannot be read.
std::wstring OwnPath();

}  // namespace com_module

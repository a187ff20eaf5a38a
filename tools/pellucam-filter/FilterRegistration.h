// Registering the filter as a video capture source: its class (InprocServer32, threading
// model "Both") and, through the filter mapper, its entry in the video input device category
// that device enumerators list. Machine-wide under HKEY_LOCAL_MACHINE\Software\Classes
// (regsvr32, an administrator on Windows), or for the current user under
// HKEY_CURRENT_USER\Software\Classes (no administrator): HKEY_CLASSES_ROOT is pointed there
// while the filter mapper writes. Unregistering removes all of it, and for the user the
// category keys it made.
// Threads: the caller's; COM is initialised for the call.
#pragma once

#include "tools/pellucam-filter/DirectShowHeaders.h"

enum class RegistrationScope { kMachine, kUser };

HRESULT RegisterPellucamFilter(RegistrationScope scope);
HRESULT UnregisterPellucamFilter(RegistrationScope scope);

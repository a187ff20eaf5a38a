// The class factory DllGetClassObject hands out for the filter's class.
// Threads: any.
#pragma once

#include "tools/pellucam-filter/DirectShowHeaders.h"

// The factory's interface `iid` for `clsid`, or CLASS_E_CLASSNOTAVAILABLE.
HRESULT GetFilterClassObject(REFCLSID clsid, REFIID iid, void** out);

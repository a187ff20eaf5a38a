// What a pin says of itself (IPin::QueryPinInfo, QueryDirection, QueryId), for the filter's
// pin and the tests' sink pin alike.
// Threads: any; the functions keep no state.
#pragma once

#include "tools/pellucam-filter/DirectShowHeaders.h"

// Fills `info` with `filter` (a reference the caller then holds), `direction` and `name`.
HRESULT DescribePin(PIN_INFO* info, IBaseFilter* filter, PIN_DIRECTION direction, const wchar_t* name);
HRESULT PinDirection(PIN_DIRECTION* out, PIN_DIRECTION direction);
// `name` in memory of the caller's (CoTaskMemAlloc).
HRESULT PinId(LPWSTR* id, const wchar_t* name);

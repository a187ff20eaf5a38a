// Device enumeration for the host: V4L2 capture nodes by number, then the test-pattern
// camera when it is enabled, written as SourceDescriptor records (platform/Nimbrel.h gives
// the meaning of the selector, the count and the list).
// Threads: any; it opens each node briefly and holds no state.
#pragma once

#include <cstdint>

#include "platform/Nimbrel.h"

HRESULT EnumerateNimbrelDevices(DeviceEnumRecord* record, int32_t* count, uintptr_t listArgument);

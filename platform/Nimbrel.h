// The capture device proxy. Every device call takes the address of the source's own
// SourceDescriptor first ("dev"). The real adapter (components/nimbrel) is built on V4L2.
#pragma once

#include <cstdint>

#include "platform/Result.h"
#include "platform/SourceDescriptor.h"

// Built by the engine on behalf of the host for device enumeration.
struct DeviceEnumRecord {
  uint8_t selector[8];     // the host's 8 bytes, copied unchanged
  int32_t count;           // in: the host's count (0 to ask for the number); out: the proxy's
  uintptr_t listArgument;  // the host's list argument, passed through unchanged
};

struct NimbrelApi {
  HRESULT (*enumDevices)(DeviceEnumRecord* record, int32_t* count, uintptr_t listArgument);
};

// Device enumeration: called with the record, the address of its count and its list argument.
HRESULT NimbrelEnumDevices(DeviceEnumRecord* record, int32_t* count, uintptr_t listArgument);

void InstallRealNimbrel();

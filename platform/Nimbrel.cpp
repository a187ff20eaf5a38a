#include "platform/Nimbrel.h"

#include "platform/ComponentTable.h"

HRESULT NimbrelEnumDevices(DeviceEnumRecord* record, int32_t* count, uintptr_t listArgument) {
  return CallComponent(&NimbrelApi::enumDevices, E_FAIL, record, count, listArgument);
}

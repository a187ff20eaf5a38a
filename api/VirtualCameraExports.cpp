// The two exports that answer straight from the virtual camera driver. They need no engine
// and touch no state of the output; any thread may call them.
#include "api/KvxApi.h"
#include "platform/Pellucam.h"
#include "platform/Result.h"

KVX_API int32_t KVX_GetVDName(char16_t* buffer, uintptr_t capacity) {
  try {
    if (buffer == nullptr) return E_FAIL;
    return GetPellucamDeviceName(buffer, capacity);
  } catch (...) {
    return E_FAIL;
  }
}

KVX_API int32_t KVX_GetAppConnNum() {
  try {
    int32_t count = 0;
    if (PellucamUsingCheck(&count) < 0) return 0;
    return count;
  } catch (...) {
    return 0;
  }
}

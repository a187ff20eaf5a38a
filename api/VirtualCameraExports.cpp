// The two exports that answer straight from the virtual camera driver. They need no engine
// and touch no state of the output; any thread may call them.
#include "api/ExportGuard.h"
#include "api/KvxApi.h"
#include "platform/Pellucam.h"
#include "platform/Result.h"

KVX_API int32_t KVX_GetVDName(char16_t* buffer, uintptr_t capacity) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    if (buffer == nullptr) return E_FAIL;
    return GetPellucamDeviceName(buffer, capacity);
  });
}

KVX_API int32_t KVX_GetAppConnNum() {
  return GuardExport<int32_t>(0, []() -> int32_t {
    int32_t count = 0;
    if (PellucamUsingCheck(&count) < 0) return 0;
    return count;
  });
}

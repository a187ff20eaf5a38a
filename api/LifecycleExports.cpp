/*
 * Starts and ends the engine; an exception turns into E_FAIL when starting but S_OK when
 * releasing.
 */
#include "api/ExportGuard.h"
#include "api/KvxApi.h"
#include "engine/VideoEngine.h"

KVX_API int32_t KVX_Initialize(const uintptr_t* hostWindow) {
  return GuardExport<int32_t>(E_FAIL, [&] { return EngineInitialize(hostWindow); });
}

KVX_API int32_t KVX_Release() {
  return GuardExport<int32_t>(S_OK, [] { return EngineRelease(); });
}

// Source exports: selection (created on the caller's thread, installed by the worker), the
// event callback, the direct queries on the current source, and the engine's side of the zoom.
#include "api/ExportGuard.h"
#include "api/KvxApi.h"
#include "engine/VideoEngine.h"

KVX_API int32_t KVX_SelectSource(const int32_t* kind, const SourceDescriptor* descriptor) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    if (engine == nullptr || engine->Compositor() == nullptr) return E_FAIL;
    // Comes before the argument check, so a call refused for a null kind or descriptor has still
    // restarted the effect.
    engine->Compositor()->RestartEffect();
    if (kind == nullptr || descriptor == nullptr) return E_FAIL;
    return engine->SelectSource(kind, descriptor);
  });
}

KVX_API int32_t KVX_SetGraphEventCallback(uintptr_t callback) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    // A callback of 0 is refused before the engine sees it, so this export cannot be used to clear
    // one.
    if (engine == nullptr || callback == 0) return E_FAIL;
    engine->SetGraphEventCallback(callback);
    return S_OK;
  });
}

KVX_API double KVX_GetSrcFps() {
  // 15.0 is the answer both without an engine and after an exception, so a caller cannot tell it
  // from a source running at 15.
  return GuardExport<double>(15.0, [&]() -> double {
    VideoEngine* engine = GetEngine();
    if (engine == nullptr) return 15.0;
    return engine->SourceFrameRate();
  });
}

KVX_API int32_t KVX_CreateDevSetupDlg(const uintptr_t* parentWindow) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    // Only the pointer is checked here; the window value behind it goes to the engine unread.
    if (engine == nullptr || parentWindow == nullptr) return E_FAIL;
    return engine->ShowSourceSetupDialog(parentWindow);
  });
}

KVX_API int32_t KVX_SetDigitalZoom(const ZoomRect* zoom) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    // The null check on zoom must precede the call below, which dereferences it.
    if (engine == nullptr || engine->Compositor() == nullptr || zoom == nullptr) return E_FAIL;
    return engine->SetDigitalZoom(*zoom);
  });
}

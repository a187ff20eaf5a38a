// Source exports: selection (created on the caller's thread, installed by the worker), the
// event callback, the direct queries on the current source, and the engine's side of the zoom.
#include <cmath>

#include "api/ExportGuard.h"
#include "api/KvxApi.h"
#include "engine/EngineSeams.h"
#include "engine/VideoEngine.h"

KVX_API int32_t KVX_SelectSource(const int32_t* kind, const SourceDescriptor* descriptor) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    if (engine == nullptr || !engine->compositor) return E_FAIL;
    engine->compositor->RestartEffect();
    if (kind == nullptr || descriptor == nullptr) return E_FAIL;
    {
      ScopedLock lock(engine->sourceLock);
      VideoSource* current = engine->source.load();
      if (current != nullptr && current->IsSameSource(kind, descriptor) != 0) return S_OK;
    }
    const double scale = engine->currentScale.load();
    const int32_t width = ScaledSize(engine->outputWidth.load(), scale);
    const int32_t height = ScaledSize(engine->outputHeight.load(), scale);
    VideoSource* created = EngineCreateSource(kind, descriptor, width, height, &engine->hostWindow);
    if (created == nullptr) return E_FAIL;
    created->SetEventCallback(engine->graphEventCallback.load());
    // From here on the new source belongs to the worker (or to the queue, if it is dropped).
    VideoEngine::Answer answer =
        engine->SyncCall({kCmdSelectSource, reinterpret_cast<uintptr_t>(created)}, true, true, kInfinite);
    if (answer == VideoEngine::Answer::kWorkerGone) return E_FAIL;
    return engine->lastResult.load();
  });
}

KVX_API int32_t KVX_SetGraphEventCallback(uintptr_t callback) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    if (engine == nullptr || callback == 0) return E_FAIL;
    engine->graphEventCallback = callback;
    return S_OK;
  });
}

KVX_API double KVX_GetSrcFps() {
  return GuardExport<double>(15.0, [&]() -> double {
    VideoEngine* engine = GetEngine();
    if (engine == nullptr) return 15.0;
    ScopedLock lock(engine->sourceLock);
    VideoSource* s = engine->source.load();
    return s != nullptr ? s->GetFrameRate() : 15.0;
  });
}

KVX_API int32_t KVX_CreateDevSetupDlg(const uintptr_t* parentWindow) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    if (engine == nullptr || parentWindow == nullptr) return E_FAIL;
    ScopedLock lock(engine->sourceLock);
    VideoSource* s = engine->source.load();
    return s != nullptr ? s->ShowSetupDialog(parentWindow) : E_FAIL;
  });
}

KVX_API int32_t KVX_SetDigitalZoom(const ZoomRect* zoom) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    if (engine == nullptr || !engine->compositor || zoom == nullptr) return E_FAIL;
    // The compositor refuses a rectangle it cannot zoom by (no width, or a zooming one of no
    // height); the zoom and the scale in force then stay. A full-width rectangle is no zoom,
    // whatever its height.
    const ZoomRect rect = *zoom;
    const int32_t result = engine->compositor->SetZoom(&rect);
    if (Failed(result)) return result;
    const double requested = 320.0 / static_cast<double>(static_cast<int64_t>(rect.right) - rect.left);
    engine->requestedScale = requested;
    bool rescale = false;
    {
      ScopedLock lock(engine->sourceLock);
      VideoSource* s = engine->source.load();
      rescale = engine->IsStill(s) && std::fabs(requested - engine->currentScale.load()) > 0.1;
    }
    if (rescale) {
      engine->queue.Post({kCmdRescaleStill, 0});
    } else if (!engine->queue.Contains(kCmdRefresh)) {
      engine->queue.Post({kCmdRefresh, 0});
    }
    return result;
  });
}

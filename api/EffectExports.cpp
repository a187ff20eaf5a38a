// Effect and enhancement exports. Selecting and enabling the effect go through the worker
// (it owns the frames the effect runs in); the stage switches and the tone settings are set
// on the caller's thread, and the compositor hands them to the next frame as one set.
#include "api/ExportGuard.h"
#include "api/KvxApi.h"
#include "compositing/EffectCalls.h"
#include "engine/VideoEngine.h"

namespace {

// The engine, when it has a compositor; null otherwise.
VideoEngine* EngineWithCompositor() {
  VideoEngine* engine = GetEngine();
  if (engine == nullptr || engine->Compositor() == nullptr) return nullptr;
  return engine;
}

}  // namespace

KVX_API int32_t KVX_SelectEffect(EffectObject* const* effect, const int32_t* use) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = EngineWithCompositor();
    if (engine == nullptr) return E_FAIL;
    if (effect != nullptr && use == nullptr) return E_FAIL;
    EffectObject* chosen = effect != nullptr && *use != 0 ? *effect : nullptr;
    // A C host's table with an empty slot the library would call is refused before it is used.
    if (chosen != nullptr && !EffectSlotsFilled(chosen)) return E_POINTER;
    engine->SyncCall({kCmdSelectEffect, reinterpret_cast<uintptr_t>(chosen)}, false, false, kInfinite);
    engine->RequestRefresh();
    return S_OK;
  });
}

KVX_API int32_t KVX_EnableEffect(int32_t flag) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = EngineWithCompositor();
    if (engine == nullptr) return E_FAIL;
    engine->SyncCall({kCmdEnableEffect, static_cast<uintptr_t>(static_cast<uint32_t>(flag))}, false, false,
                     kInfinite);
    engine->RequestRefresh();
    return S_OK;
  });
}

KVX_API int32_t KV_GetCurUsedEffect(EffectObject** effect) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    if (engine == nullptr || effect == nullptr) return E_FAIL;
    EffectCompositor* compositor = engine->Compositor();
    *effect = compositor != nullptr ? compositor->GetEffect() : nullptr;
    return S_OK;
  });
}

KVX_API int32_t KVX_EnableAutoEnhance(int32_t flag) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = EngineWithCompositor();
    if (engine == nullptr) return E_FAIL;
    engine->Compositor()->SetAutoEnhance(flag);
    engine->RequestRefresh();
    return S_OK;
  });
}

// The next frame drawn shows the change; no refresh is asked for.
KVX_API int32_t KVX_EnableFaceTracking(int32_t flag) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = EngineWithCompositor();
    if (engine == nullptr) return E_FAIL;
    engine->Compositor()->SetFaceTracking(flag);
    return S_OK;
  });
}

KVX_API int32_t KVX_SetEnhance(const int32_t* brightness, const int32_t* contrast, int32_t /*reserved1*/,
                               int32_t /*reserved2*/) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = EngineWithCompositor();
    if (engine == nullptr || brightness == nullptr || contrast == nullptr) return E_FAIL;
    // The export answers 0 once the pointers are checked; a compositor whose tone stage could
    // not be made keeps the settings it had.
    (void)engine->Compositor()->SetTone(brightness, contrast);
    engine->RequestRefresh();
    return S_OK;
  });
}

KVX_API int32_t KVX_EnableDenoise(int32_t /*flag*/) {
  return GuardExport<int32_t>(S_OK, []() -> int32_t { return S_OK; });
}

KVX_API int32_t KVX_EnableVignetting(int32_t /*flag*/) {
  return GuardExport<int32_t>(S_OK, []() -> int32_t { return S_OK; });
}

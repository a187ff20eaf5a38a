// Preview and snapshot exports, on the caller's thread: the arguments are checked here, the
// engine does the rest (engine/PreviewSnapshot.cpp).
#include "api/ExportGuard.h"
#include "api/KvxApi.h"
#include "compositing/EffectCalls.h"
#include "engine/VideoEngine.h"

KVX_API int32_t KVX_BeginPreview(int32_t width, int32_t height) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    if (engine == nullptr) return E_FAIL;
    // Each of the two preview buffers is sized on the caller's thread: a size beyond the
    // largest frame the library handles, or one without pixels (a side of 0 or less), is
    // refused before anything is allocated, and the preview stays as it was.
    if (!FrameSizeAllowed(width, height)) return E_FAIL;
    return engine->BeginPreview(width, height);
  });
}

KVX_API int32_t KVX_EndPreview() {
  return GuardExport<int32_t>(S_OK, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    if (engine == nullptr) return S_OK;
    return engine->EndPreview();
  });
}

KVX_API int32_t KVX_GetPreviewFrame(EffectObject* previewEffect, ImageDescriptor* image) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    if (engine == nullptr || previewEffect == nullptr || image == nullptr) return E_FAIL;
    if (!EffectSlotsFilled(previewEffect)) return E_POINTER;
    return engine->GetPreviewFrame(previewEffect, image);
  });
}

KVX_API int32_t KVX_DoSnapShot(ImageDescriptor* image) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    if (engine == nullptr || image == nullptr) return E_FAIL;
    return engine->TakeSnapshot(image);
  });
}

KVX_API int32_t KVX_EnableLogoShow(int32_t flag) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    if (engine == nullptr) return E_FAIL;
    engine->SetLogoShow(flag);
    return S_OK;
  });
}

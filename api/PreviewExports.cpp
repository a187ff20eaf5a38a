// Preview and snapshot exports, on the caller's thread. The preview buffers are shared with the
// worker's preview copy under previewLock, and the output buffer with the frame routines under
// outputLock, so neither side ever reads a buffer the other is writing.
#include "api/ExportGuard.h"
#include "api/KvxApi.h"
#include "compositing/EffectCalls.h"
#include "engine/VideoEngine.h"
#include "platform/uRovenna.h"

namespace {

int32_t SetPreview(VideoEngine* engine, bool on, int32_t width, int32_t height) {
  ScopedLock lock(engine->previewLock);
  if (on) {
    engine->previewImage.Resize(width, height);
    engine->previewCopy.Resize(width, height);
    engine->previewReady = 1;
  } else {
    engine->previewImage.Reset();
    engine->previewCopy.Reset();
    engine->previewReady = 0;
  }
  return S_OK;
}

}  // namespace

KVX_API int32_t KVX_BeginPreview(int32_t width, int32_t height) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    if (engine == nullptr) return E_FAIL;
    return SetPreview(engine, true, width, height);
  });
}

KVX_API int32_t KVX_EndPreview() {
  return GuardExport<int32_t>(S_OK, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    if (engine == nullptr) return S_OK;
    return SetPreview(engine, false, 0, 0);
  });
}

KVX_API int32_t KVX_GetPreviewFrame(EffectObject* previewEffect, ImageDescriptor* image) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    if (engine == nullptr || previewEffect == nullptr || image == nullptr) return E_FAIL;
    if (!EffectSlotsFilled(previewEffect)) return E_POINTER;
    if (engine->previewReady.load() != 0) engine->queue.Post({kCmdCopyPreview, 0});
    ScopedLock lock(engine->previewLock);
    *image = *engine->previewCopy.imageDescriptor;
    image->pixelHeader = engine->previewImage.imageDescriptor->pixelHeader;
    engine->previewCopy.imageDescriptor->displayWidth = engine->previewCopy.displayWidth;
    engine->previewCopy.imageDescriptor->displayHeight = engine->previewCopy.displayHeight;
    int32_t flags = 0;
    if (engine->compositor) {
      engine->compositor->RenderPreview(engine->previewCopy.imageDescriptor, image, previewEffect, &flags);
    }
    if ((flags & kRestartPreview) != 0) EffectRestart(previewEffect);
    return S_OK;
  });
}

KVX_API int32_t KVX_DoSnapShot(ImageDescriptor* image) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    if (engine == nullptr || image == nullptr || !engine->outputBuffer) return E_FAIL;
    ScopedLock lock(engine->outputLock);
    RovennaCopyImage(*image, *engine->outputBuffer->imageDescriptor, 1);
    return S_OK;
  });
}

KVX_API int32_t KVX_EnableLogoShow(int32_t flag) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    if (engine == nullptr) return E_FAIL;
    engine->logoShow = flag;
    return S_OK;
  });
}

// Preview and snapshot exports, on the caller's thread. The worker and the host share only
// copies, each under a lock held for the copy alone: previewCopy (the worker copies the
// captured frame in, the host copies it out to render from) and deliveredFrame (the worker
// copies each delivered frame in, a snapshot copies it out). No lock the worker takes is held
// while the host's code runs, so the camera keeps its rate however long the host's preview
// effect takes, and a snapshot never waits on the host's camera effect.
#include "api/ExportGuard.h"
#include "api/KvxApi.h"
#include "compositing/EffectCalls.h"
#include "engine/VideoEngine.h"
#include "platform/uRovenna.h"

namespace {

int32_t SetPreview(VideoEngine* engine, bool on, int32_t width, int32_t height) {
  ScopedLock host(engine->previewHostLock);
  if (on) {
    engine->previewImage.Resize(width, height);
  } else {
    engine->previewImage.Reset();
    engine->previewRender.Reset();
  }
  ScopedLock lock(engine->previewLock);
  if (on) {
    engine->previewCopy.Resize(width, height);
    engine->previewReady = 1;
  } else {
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
    // Each of the two preview buffers is sized here, on the caller's thread: a size beyond
    // the largest frame the library handles (or a negative one) is refused before anything
    // is allocated, and the preview stays as it was.
    if (width < 0 || height < 0 || (width > 0 && height > 0 && !FrameSizeAllowed(width, height)) ||
        width > kMaxFrameSide || height > kMaxFrameSide) {
      return E_FAIL;
    }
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
    ScopedLock host(engine->previewHostLock);
    {
      // What previewCopy holds now, taken out under the short lock the worker's copy uses.
      ScopedLock lock(engine->previewLock);
      *image = *engine->previewCopy.imageDescriptor;
      image->pixelHeader = engine->previewImage.imageDescriptor->pixelHeader;
      engine->previewCopy.imageDescriptor->displayWidth = engine->previewCopy.displayWidth;
      engine->previewCopy.imageDescriptor->displayHeight = engine->previewCopy.displayHeight;
      engine->previewRender.CopyFrom(engine->previewCopy);
    }
    // The host's preview effect renders from that copy, with the worker free to go on.
    int32_t flags = 0;
    if (engine->compositor) {
      engine->compositor->RenderPreview(engine->previewRender.imageDescriptor, image, previewEffect, &flags);
    }
    if ((flags & kRestartPreview) != 0) EffectRestart(previewEffect);
    return S_OK;
  });
}

KVX_API int32_t KVX_DoSnapShot(ImageDescriptor* image) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    if (engine == nullptr || image == nullptr || !engine->outputBuffer) return E_FAIL;
    // The last frame the camera got; the worker holds this lock only to copy a frame in.
    ScopedLock lock(engine->snapshotLock);
    RovennaCopyImage(*image, *engine->deliveredFrame.imageDescriptor, 1);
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

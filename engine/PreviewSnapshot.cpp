// The host's preview and snapshots, and the worker's side of both. The worker and the host
// share only copies, each under a lock held for the copy alone: previewCopy_ (the worker
// copies the captured frame in, the host copies it out to render from) and deliveredFrame_
// (the worker copies each delivered frame in, a snapshot copies it out). No lock the worker
// takes is held while the host's code runs, so the camera keeps its rate however long the
// host's preview effect takes, and a snapshot never waits on the host's camera effect.
#include "compositing/EffectCalls.h"
#include "engine/VideoEngine.h"
#include "platform/uRovenna.h"

HRESULT VideoEngine::BeginPreview(int32_t width, int32_t height) { return SetPreview(true, width, height); }

HRESULT VideoEngine::EndPreview() { return SetPreview(false, 0, 0); }

// A preview buffer whose memory cannot be had stays empty, and the preview shows nothing.
HRESULT VideoEngine::SetPreview(bool on, int32_t width, int32_t height) {
  ScopedLock host(previewHostLock_);
  if (on) {
    (void)previewImage_.Resize(width, height);
  } else {
    previewImage_.Reset();
    previewRender_.Reset();
  }
  ScopedLock lock(previewLock_);
  if (on) {
    (void)previewCopy_.Resize(width, height);
    previewReady_ = 1;
  } else {
    previewCopy_.Reset();
    previewReady_ = 0;
  }
  return S_OK;
}

HRESULT VideoEngine::GetPreviewFrame(EffectObject* previewEffect, ImageDescriptor* image) {
  ScopedLock host(previewHostLock_);
  {
    // What previewCopy_ holds now, taken out under the short lock the worker's copy uses.
    ScopedLock lock(previewLock_);
    // No preview is on (or its memory could not be had): there are no pixels to render from or
    // into, so the host's effect is not called and its image stays as it was.
    if (previewImage_.pixelHeader.pixels == nullptr || previewCopy_.pixelHeader.pixels == nullptr)
      return E_FAIL;
    previewCopy_.imageDescriptor->displayWidth = previewCopy_.displayWidth;
    previewCopy_.imageDescriptor->displayHeight = previewCopy_.displayHeight;
    if (previewRender_.CopyFrom(previewCopy_) == 0) return E_OUTOFMEMORY;
    if (previewReady_.load() != 0) queue_.Post({kCmdCopyPreview, 0});
    *image = *previewCopy_.imageDescriptor;
    image->pixelHeader = previewImage_.imageDescriptor->pixelHeader;
  }
  // The host's preview effect renders from that copy, with the worker free to go on.
  int32_t flags = 0;
  if (compositor_) {
    // A preview the effect could not render leaves the host's image as it was; the call
    // itself still succeeds, as it always has.
    (void)compositor_->RenderPreview(previewRender_.imageDescriptor, image, previewEffect, &flags);
  }
  if ((flags & kRestartPreview) != 0) EffectRestart(previewEffect);
  return S_OK;
}

HRESULT VideoEngine::TakeSnapshot(ImageDescriptor* image) {
  if (!outputBuffer_) return E_FAIL;
  // The last frame the camera got; the worker holds this lock only to copy a frame in. The
  // snapshot answers 0 whatever the copy answers: a host image it cannot fill stays as it was.
  ScopedLock lock(snapshotLock_);
  (void)RovennaCopyImage(*image, *deliveredFrame_.imageDescriptor, 1);
  return S_OK;
}

void VideoEngine::CopyPreview() {
  if (previewReady_.load() == 0) return;
  ScopedLock lock(previewLock_);
  previewCopy_.Clear();
  if (captureBuffer_) {
    const ImageDescriptor* captured = captureBuffer_->imageDescriptor;
    if (captured->pixelHeader != nullptr && captured->width != 0 && captured->height != 0) {
      (void)RovennaCopyImage(*previewCopy_.imageDescriptor, *captured, 1);  // else it stays black
    }
    previewCopy_.displayWidth = captured->width;
    previewCopy_.displayHeight = captured->height;
  }
  previewReady_ = 0;
}

// A frame that cannot be kept leaves deliveredFrame_ empty: a snapshot then copies nothing.
void VideoEngine::KeepDeliveredFrame(const FrameBuffer& frame, bool inCamera) {
  ScopedLock lock(snapshotLock_);
  if (inCamera) {
    (void)deliveredFrame_.ShareFrom(frame);
  } else {
    (void)deliveredFrame_.CopyFrom(frame);
  }
}

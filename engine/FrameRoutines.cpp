// The frame routines: each reads (or keeps) the captured frame, lets the compositor make the
// output frame, pushes it to the virtual camera and sleeps out the rest of the frame interval.
#include "engine/VideoEngine.h"
#include "platform/uRovenna.h"

void VideoEngine::Pace(uint32_t startTick) {
  const uint32_t elapsed = TickCount() - startTick;
  const uint32_t interval = frameInterval.load();
  if (elapsed < interval) SleepMs(interval - elapsed);
}

void VideoEngine::ProcessAndDeliver(int32_t* flags) {
  if (!captureBuffer || !outputBuffer) return;
  const int32_t w = outputWidth;
  const int32_t h = outputHeight;
  if (outputBuffer->pixelHeader.width != w || outputBuffer->pixelHeader.height != h) outputHoldsFrame_ = false;
  outputBuffer->Resize(w, h);
  bool composed = false;
  if (compositor) compositor->ProcessFrame(captureBuffer.get(), outputBuffer.get(), flags, &composed);
  if (composed) outputHoldsFrame_ = true;
  // Nothing was composed since the buffer was prepared (no logo to show, no frame yet): the
  // camera keeps what it shows rather than get an unwritten frame.
  if (!outputHoldsFrame_) return;
  if (output) {
    output->SetFrameInterval(frameInterval.load());
    output->PushFrame(outputBuffer.get());
  }
  KeepDeliveredFrame();
}

void VideoEngine::KeepDeliveredFrame() {
  ScopedLock lock(snapshotLock);
  deliveredFrame.CopyFrom(*outputBuffer);
}

void VideoEngine::ShowLogoFrame() {
  const uint32_t start = TickCount();
  if (logoSource && captureBuffer) logoSource->ReadFrame(captureBuffer.get());
  previewReady = 33;
  int32_t flags = 0;
  ProcessAndDeliver(&flags);
  Pace(start);
  PostRedrawIfIdle(flags);
  DebugOutputW(u"Show Logo\n");
}

HRESULT VideoEngine::RedrawFrame(int32_t* flags) {
  const uint32_t start = TickCount();
  ProcessAndDeliver(flags);
  Pace(start);
  return S_OK;
}

HRESULT VideoEngine::ReadAndDeliverFrame(int32_t* flags) {
  const uint32_t start = TickCount();
  VideoSource* s = source.load();
  if (s == nullptr || !captureBuffer) return E_FAIL;
  HRESULT r = s->ReadFrame(captureBuffer.get());
  if (Failed(r)) return r;
  previewReady = 34;
  ProcessAndDeliver(flags);
  Pace(start);
  return S_OK;
}

int32_t VideoEngine::PrepareOutputBuffer(int32_t width, int32_t height) {
  ReleaseScratch();
  if (!outputBuffer) return 0;
  outputBuffer->Reset();
  outputBuffer->Resize(width, height);
  outputHoldsFrame_ = false;
  return 0;
}

void VideoEngine::CopyPreview() {
  if (previewReady.load() == 0) return;
  ScopedLock lock(previewLock);
  previewCopy.Clear();
  if (captureBuffer) {
    const ImageDescriptor* captured = captureBuffer->imageDescriptor;
    if (captured->pixelHeader != nullptr && captured->width != 0 && captured->height != 0) {
      RovennaCopyImage(*previewCopy.imageDescriptor, *captured, 1);
    }
    previewCopy.displayWidth = captured->width;
    previewCopy.displayHeight = captured->height;
  }
  previewReady = 0;
}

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
  ScopedLock lock(outputLock);
  outputBuffer->Resize(outputWidth, outputHeight);
  if (compositor) compositor->ProcessFrame(captureBuffer.get(), outputBuffer.get(), flags);
  if (output) {
    output->SetFrameInterval(frameInterval.load());
    output->PushFrame(outputBuffer.get());
  }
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
  ScopedLock lock(outputLock);
  outputBuffer->Reset();
  outputBuffer->Resize(width, height);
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

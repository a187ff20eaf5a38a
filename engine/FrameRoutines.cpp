// The frame routines: each reads (or keeps) the captured frame, lets the compositor make the
// output frame, pushes it to the virtual camera and sleeps out the rest of the frame interval.
#include "engine/VideoEngine.h"

void VideoEngine::Pace(uint32_t startTick, bool idleFrame) {
  if (Abandoned()) return;  // nothing follows: the worker ends as soon as it can
  if (idleFrame) {
    // The first frame, which lets KVX_Initialize return, is not paced: the host's first calls
    // follow at once. Only that one, whatever else lets it go unpaced.
    const bool first = !startPaced_;
    startPaced_ = true;
    if (first) return;
    // A frame of a still picture (the logo, a redraw) paces only the next such frame: a host
    // already waiting on a call of its own is not kept waiting for it, as at a start, where
    // each setting the host makes shows on the picture.
    if (queue_.ContainsAny(&VideoEngine::Answers)) return;
  }
  const uint32_t elapsed = TickCount() - startTick;
  const uint32_t interval = frameInterval_.load();
  if (elapsed < interval) SleepMs(interval - elapsed);
}

void VideoEngine::ProcessAndDeliver(int32_t* flags) {
  // A worker KVX_Release gave up on composes and delivers nothing more.
  if (!captureBuffer_ || !outputBuffer_ || Abandoned()) return;
  const int32_t w = outputWidth_;
  const int32_t h = outputHeight_;
  if (outputBuffer_->pixelHeader.width != w || outputBuffer_->pixelHeader.height != h)
    outputHoldsFrame_ = false;
  // An output buffer whose memory cannot be had stays empty: the compositor skips the frame.
  (void)outputBuffer_->Resize(w, h);
  // Composed straight into the camera's memory when it lends some, so that the push only
  // publishes the frame; otherwise into outputBuffer_, which the push copies.
  const bool inCamera = LendCameraFrame(w, h);
  FrameBuffer* frame = inCamera ? &cameraFrame_ : outputBuffer_.get();
  bool composed = false;
  if (compositor_) compositor_->ProcessFrame(captureBuffer_.get(), frame, flags, &composed);
  if (composed) outputHoldsFrame_ = true;
  // A frame that needed more memory than the camera lends ended up in memory of its own: it
  // is copied in, and the next ones are composed in outputBuffer_ until it is prepared again.
  const bool stillLent = inCamera && cameraFrame_.HoldsLentMemory();
  if (inCamera && !stillLent) lendFrames_ = false;
  // Nothing was composed since the buffer was prepared (no logo to show, no frame yet): the
  // camera keeps what it shows rather than get an unwritten frame. In the camera's memory, a
  // frame that failed is not shown either: the camera repeats its newest frame meanwhile.
  if (!outputHoldsFrame_ || (inCamera && !composed) || Abandoned()) {
    if (output_) output_->ReturnFrame();
    MarkFirstFrameOut();
    return;
  }
  HRESULT pushed = E_FAIL;
  if (output_) {
    output_->SetFrameInterval(frameInterval_.load());
    pushed = output_->PushFrame(frame);
  }
  KeepDeliveredFrame(*frame, stillLent && Succeeded(pushed));
  MarkFirstFrameOut();
}

void VideoEngine::MarkFirstFrameOut() {
  if (firstFrameOut_) return;
  firstFrameOut_ = true;
  if (firstFrame_) firstFrame_->Set();  // KVX_Initialize may return: the logo is out (or there is none)
}

bool VideoEngine::LendCameraFrame(int32_t width, int32_t height) {
  bool unwritten = false;
  if (!lendFrames_ || !output_ || !output_->LendFrame(&cameraFrame_, width, height, &unwritten)) return false;
  {
    // The snapshot may be showing the camera's newest frame in place; a driver lends the memory
    // of another one. One that lent the very same memory gets no more frames composed in it.
    ScopedLock lock(snapshotLock_);
    const auto shown = reinterpret_cast<uintptr_t>(deliveredFrame_.pixelHeader.pixels);
    const auto lent = reinterpret_cast<uintptr_t>(cameraFrame_.pixelHeader.pixels);
    if (deliveredFrame_.HoldsLentMemory() && shown < lent + cameraFrame_.capacity &&
        lent < shown + deliveredFrame_.capacity) {
      output_->ReturnFrame();
      cameraFrame_.Reset();
      lendFrames_ = false;
      return false;
    }
  }
  // Like a freshly prepared output buffer, memory the camera lends for the first time since
  // holds no frame: it starts black, so that what a frame leaves unwritten (the bars around a
  // picture of another shape) is black as well.
  if (unwritten) cameraFrame_.Clear();
  return true;
}

void VideoEngine::ShowLogoFrame() {
  if (Abandoned()) return;
  const uint32_t start = TickCount();
  // A logo that cannot be read leaves the capture buffer as it was, and that is composed.
  if (logoSource_ && captureBuffer_) (void)logoSource_->ReadFrame(captureBuffer_.get());
  previewReady_ = 33;
  int32_t flags = 0;
  ProcessAndDeliver(&flags);
  Pace(start, /*idleFrame=*/true);
  PostRedrawIfIdle(flags);
  DebugOutputW(u"Show Logo\n");
}

HRESULT VideoEngine::RedrawFrame(int32_t* flags) {
  const uint32_t start = TickCount();
  ProcessAndDeliver(flags);
  Pace(start, /*idleFrame=*/true);
  return S_OK;
}

HRESULT VideoEngine::ReadAndDeliverFrame(int32_t* flags) {
  const uint32_t start = TickCount();
  VideoSource* s = source_.load();
  if (s == nullptr || !captureBuffer_ || Abandoned()) return E_FAIL;
  HRESULT r = s->ReadFrame(captureBuffer_.get());
  if (Failed(r)) return r;
  if (Abandoned()) return E_FAIL;  // given up on while the read took its time
  previewReady_ = 34;
  ProcessAndDeliver(flags);
  Pace(start);
  return S_OK;
}

int32_t VideoEngine::PrepareOutputBuffer(int32_t width, int32_t height) {
  ReleaseScratch();
  if (!outputBuffer_) return 0;
  outputBuffer_->Reset();
  (void)outputBuffer_->Resize(width, height);  // empty when it cannot be had, as above
  outputHoldsFrame_ = false;
  // The camera's memory starts afresh as well.
  cameraFrame_.Reset();
  lendFrames_ = true;
  if (output_) output_->ForgetLentFrames();
  return 0;
}

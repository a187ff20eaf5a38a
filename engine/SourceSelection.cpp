// Installing a selected source on the worker, following the size the virtual camera's clients
// ask for, and rendering a still picture again when the zoom changes its scale.
#include <cmath>

#include "engine/VideoEngine.h"

namespace {

constexpr uint32_t kMaxFrameIntervalMs = 2000;  // 0.5 frames a second

// The interval of a rate: 1000 / rate truncated, held within 1 ms and kMaxFrameIntervalMs.
// The worker sleeps this long in every frame routine, so an absurd rate must neither spin it
// (a rate above 1000) nor park it and every command behind it (a rate near zero).
uint32_t IntervalOf(double rate) {
  const double interval = 1000.0 / rate;
  if (!(interval >= 1.0)) return 1;
  if (interval >= kMaxFrameIntervalMs) return kMaxFrameIntervalMs;
  return static_cast<uint32_t>(interval);
}

}  // namespace

HRESULT VideoEngine::InstallSource(VideoSource* newSource) {
  if (newSource == nullptr) return E_FAIL;
  HRESULT r = newSource->Open(captureBuffer.get());
  if (Failed(r)) {
    delete newSource;
    return r;
  }
  VideoSource* old;
  {
    ScopedLock lock(sourceLock);
    old = source.exchange(newSource);
  }
  DeleteSource(old);

  // A rate of zero or less, or one that is not a number, keeps the previous interval.
  const double rate = newSource->GetFrameRate();
  if (rate > 0.0) frameInterval = IntervalOf(rate);

  if (!IsStill(newSource)) {
    ShowLogoFrame();
    return S_OK;
  }
  if (std::fabs(requestedScale.load() - currentScale.load()) > 0.1) currentScale = requestedScale.load();
  int32_t w = ScaledSize(outputWidth, currentScale);
  int32_t h = ScaledSize(outputHeight, currentScale);
  sourceRequestWidth = w;
  sourceRequestHeight = h;
  newSource->SetOutputSize(&w, &h);
  ForgetSourceFrame();
  sourceRequestWidth = w;
  sourceRequestHeight = h;
  PrepareOutputBuffer(outputWidth, outputHeight);
  int32_t flags = 0;
  ReadAndDeliverFrame(&flags);
  if ((flags & kRedrawAgain) != 0) queue.Post({kCmdRedraw, 0});
  return S_OK;
}

void VideoEngine::PollOutputSize() {
  if (!output) return;
  int32_t w = 320;
  int32_t h = 240;
  output->QueryOutputSize(&w, &h);
  if (w == outputWidth && h == outputHeight) return;
  outputWidth = w;
  outputHeight = h;
  sourceRequestWidth = w;
  sourceRequestHeight = h;
  VideoSource* s = source.load();
  if (s == nullptr) return;
  int32_t rw = w;
  int32_t rh = h;
  HRESULT r = s->SetOutputSize(&rw, &rh);
  // A new size may replace the memory the last frame was described in (the media library
  // reallocates its pixel pool): until the next read nothing may compose from it.
  const bool frameWasTheSources = ForgetSourceFrame();
  sourceRequestWidth = rw;
  sourceRequestHeight = rh;
  if (Failed(r)) return;
  PrepareOutputBuffer(w, h);
  const bool still = IsStill(s);
  if (still) {
    int32_t sw = ScaledSize(w, currentScale);
    int32_t sh = ScaledSize(h, currentScale);
    s->SetOutputSize(&sw, &sh);
    ForgetSourceFrame();
  }
  if (logoSource) {
    int32_t lw = w;
    int32_t lh = h;
    logoSource->SetOutputSize(&lw, &lh);
  }
  if (compositor) compositor->OnOutputSizeChanged();
  int32_t flags = 0;
  const int32_t st = state.load();
  if (!still && st == kStateStopped)
    ShowLogoFrame();
  else if (!still && st == kStatePaused && !frameWasTheSources)
    RedrawFrame(&flags);
  else
    ReadAndDeliverFrame(&flags);
}

void VideoEngine::RescaleStill() {
  VideoSource* s = source.load();
  if (!IsStill(s)) return;
  if (std::fabs(requestedScale.load() - currentScale.load()) > 0.1) {
    currentScale = requestedScale.load();
    int32_t w = ScaledSize(outputWidth, currentScale);
    int32_t h = ScaledSize(outputHeight, currentScale);
    s->SetOutputSize(&w, &h);
    ForgetSourceFrame();
    PrepareOutputBuffer(outputWidth, outputHeight);
    int32_t flags = 0;
    ReadAndDeliverFrame(&flags);
  } else {
    int32_t flags = 0;
    RedrawFrame(&flags);
    ReleaseScratch();
  }
}

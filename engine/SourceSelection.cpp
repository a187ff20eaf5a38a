// Installing a selected source on the worker, following the size the virtual camera's clients
// ask for, and rendering a still picture again when the zoom changes its scale.
#include <cmath>

#include "engine/VideoEngine.h"

namespace {

int32_t Scaled(int32_t size, double scale) { return static_cast<int32_t>(size * scale); }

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

  // A rate of zero or less, or one that is not a number, keeps the previous interval; a rate
  // above 1000 paces at 1 ms rather than not at all.
  const double rate = newSource->GetFrameRate();
  if (std::isfinite(rate) && rate > 0.0) {
    const double interval = 1000.0 / rate;
    frameInterval = interval < 1.0 ? 1u : static_cast<uint32_t>(interval);
  }

  if (!IsStill(newSource)) {
    ShowLogoFrame();
    return S_OK;
  }
  if (std::fabs(requestedScale.load() - currentScale.load()) > 0.1) currentScale = requestedScale.load();
  int32_t w = Scaled(outputWidth, currentScale);
  int32_t h = Scaled(outputHeight, currentScale);
  sourceRequestWidth = w;
  sourceRequestHeight = h;
  newSource->SetOutputSize(&w, &h);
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
  sourceRequestWidth = rw;
  sourceRequestHeight = rh;
  if (Failed(r)) return;
  PrepareOutputBuffer(w, h);
  const bool still = IsStill(s);
  if (still) {
    int32_t sw = Scaled(w, currentScale);
    int32_t sh = Scaled(h, currentScale);
    s->SetOutputSize(&sw, &sh);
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
  else if (!still && st == kStatePaused)
    RedrawFrame(&flags);
  else
    ReadAndDeliverFrame(&flags);
}

void VideoEngine::RescaleStill() {
  VideoSource* s = source.load();
  if (!IsStill(s)) return;
  if (std::fabs(requestedScale.load() - currentScale.load()) > 0.1) {
    currentScale = requestedScale.load();
    int32_t w = Scaled(outputWidth, currentScale);
    int32_t h = Scaled(outputHeight, currentScale);
    s->SetOutputSize(&w, &h);
    PrepareOutputBuffer(outputWidth, outputHeight);
    int32_t flags = 0;
    ReadAndDeliverFrame(&flags);
  } else {
    int32_t flags = 0;
    RedrawFrame(&flags);
    ReleaseScratch();
  }
}

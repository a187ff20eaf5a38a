// Installing a selected source on the worker, following the size the virtual camera's clients
// ask for, and rendering a still picture again when the zoom changes its scale; and the host
// threads' side of the source: the selection, the zoom and the direct queries.
#include <cmath>

#include "engine/EngineSeams.h"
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
  HRESULT r = newSource->Open(captureBuffer_.get());
  if (Failed(r)) {
    delete newSource;
    return r;
  }
  VideoSource* old;
  {
    ScopedLock lock(sourceLock_);
    old = source_.exchange(newSource);
  }
  DeleteSource(old);

  // A rate of zero or less, or one that is not a number, keeps the previous interval.
  const double rate = newSource->GetFrameRate();
  if (rate > 0.0) frameInterval_ = IntervalOf(rate);

  if (!IsStill(newSource)) {
    ShowLogoFrame();
    return S_OK;
  }
  if (std::fabs(requestedScale_.load() - currentScale_.load()) > 0.1) currentScale_ = requestedScale_.load();
  int32_t w = ScaledSize(outputWidth_, currentScale_);
  int32_t h = ScaledSize(outputHeight_, currentScale_);
  sourceRequestWidth_ = w;
  sourceRequestHeight_ = h;
  // The still is read at whatever size it took; the read tells whether it can be shown.
  (void)newSource->SetOutputSize(&w, &h);
  ForgetSourceFrame();
  sourceRequestWidth_ = w;
  sourceRequestHeight_ = h;
  PrepareOutputBuffer(outputWidth_, outputHeight_);
  int32_t flags = 0;
  // Installed even when its first frame cannot be read: the camera keeps what it shows.
  (void)ReadAndDeliverFrame(&flags);
  if ((flags & kRedrawAgain) != 0) queue_.Post({kCmdRedraw, 0});
  return S_OK;
}

void VideoEngine::PollOutputSize() {
  if (!output_) return;
  int32_t w = 320;
  int32_t h = 240;
  output_->QueryOutputSize(&w, &h);
  if (w == outputWidth_ && h == outputHeight_) return;
  outputWidth_ = w;
  outputHeight_ = h;
  sourceRequestWidth_ = w;
  sourceRequestHeight_ = h;
  VideoSource* s = source_.load();
  if (s == nullptr) return;
  const bool still = IsStill(s);
  const int32_t st = state_.load();
  // A paused clip keeps the frame it shows: that frame is redrawn at the new size, never read
  // anew (a read would move the paused position on). It moves into the capture buffer's own
  // memory first, as the new size may replace the source's.
  if (!still && st == kStatePaused && captureBuffer_) (void)captureBuffer_->KeepDescribedImage();
  int32_t rw = w;
  int32_t rh = h;
  HRESULT r = s->SetOutputSize(&rw, &rh);
  // A new size may replace the memory the last frame was described in (the media library
  // reallocates its pixel pool): until the next read nothing may compose from it.
  ForgetSourceFrame();
  sourceRequestWidth_ = rw;
  sourceRequestHeight_ = rh;
  if (Failed(r)) return;
  PrepareOutputBuffer(w, h);
  if (still) {
    int32_t sw = ScaledSize(w, currentScale_);
    int32_t sh = ScaledSize(h, currentScale_);
    (void)s->SetOutputSize(&sw, &sh);  // read at whatever size it took, as on installation
    ForgetSourceFrame();
  }
  if (logoSource_) {
    int32_t lw = w;
    int32_t lh = h;
    (void)logoSource_->SetOutputSize(&lw, &lh);  // likewise
  }
  if (compositor_) compositor_->OnOutputSizeChanged();
  int32_t flags = 0;
  if (!still && st == kStateStopped)
    ShowLogoFrame();
  else if (!still && st == kStatePaused)
    RedrawFrame(&flags);  // the kept frame, at the new size
  else
    (void)ReadAndDeliverFrame(&flags);  // a frame that cannot be read: the camera keeps the last
}

void VideoEngine::RescaleStill() {
  VideoSource* s = source_.load();
  if (!IsStill(s)) return;
  if (std::fabs(requestedScale_.load() - currentScale_.load()) > 0.1) {
    currentScale_ = requestedScale_.load();
    int32_t w = ScaledSize(outputWidth_, currentScale_);
    int32_t h = ScaledSize(outputHeight_, currentScale_);
    (void)s->SetOutputSize(&w, &h);  // as on installation
    ForgetSourceFrame();
    PrepareOutputBuffer(outputWidth_, outputHeight_);
    int32_t flags = 0;
    (void)ReadAndDeliverFrame(&flags);
  } else {
    int32_t flags = 0;
    RedrawFrame(&flags);
    ReleaseScratch();
  }
}

HRESULT VideoEngine::SelectSource(const int32_t* kind, const SourceDescriptor* descriptor) {
  {
    ScopedLock lock(sourceLock_);
    VideoSource* current = source_.load();
    if (current != nullptr && current->IsSameSource(kind, descriptor) != 0) return S_OK;
  }
  const double scale = currentScale_.load();
  const int32_t width = ScaledSize(outputWidth_.load(), scale);
  const int32_t height = ScaledSize(outputHeight_.load(), scale);
  VideoSource* created = EngineCreateSource(kind, descriptor, width, height, &hostWindow_);
  if (created == nullptr) return E_FAIL;
  // A source that keeps no callback still plays; there is nothing to report it to.
  (void)created->SetEventCallback(graphEventCallback_.load());
  // From here on the new source belongs to the worker (or to the queue, if it is dropped).
  const Answer answer =
      SyncCall({kCmdSelectSource, reinterpret_cast<uintptr_t>(created)}, true, true, kInfinite);
  if (answer == Answer::kWorkerGone) return E_FAIL;
  return lastResult_.load();
}

HRESULT VideoEngine::SetDigitalZoom(ZoomRect zoom) {
  if (!compositor_) return E_FAIL;
  // The compositor refuses a rectangle it cannot zoom by (no width, a zooming one of no
  // height, or one with no part inside the frame); the zoom and the scale in force then stay.
  // A full-width rectangle is no zoom, whatever its height.
  const int32_t result = compositor_->SetZoom(&zoom);
  if (Failed(result)) return result;
  const double requested = 320.0 / static_cast<double>(static_cast<int64_t>(zoom.right) - zoom.left);
  requestedScale_ = requested;
  bool rescale = false;
  {
    ScopedLock lock(sourceLock_);
    VideoSource* s = source_.load();
    rescale = IsStill(s) && std::fabs(requested - currentScale_.load()) > 0.1;
  }
  if (rescale) {
    queue_.Post({kCmdRescaleStill, 0});
  } else if (!queue_.Contains(kCmdRefresh)) {
    queue_.Post({kCmdRefresh, 0});
  }
  return result;
}

HRESULT VideoEngine::GetPlayTime(int32_t* positionMs, int32_t* durationMs) {
  ScopedLock lock(sourceLock_);
  VideoSource* s = source_.load();
  if (s == nullptr) return E_FAIL;
  // Both fail only for a null pointer.
  (void)s->GetDuration(durationMs);
  int32_t position = 0;
  (void)s->GetPosition(&position);
  *positionMs = position;
  if (state_.load() == kStateStopped) *positionMs = *durationMs;
  return S_OK;
}

double VideoEngine::SourceFrameRate() {
  ScopedLock lock(sourceLock_);
  VideoSource* s = source_.load();
  return s != nullptr ? s->GetFrameRate() : 15.0;
}

HRESULT VideoEngine::ShowSourceSetupDialog(const uintptr_t* parentWindow) {
  ScopedLock lock(sourceLock_);
  VideoSource* s = source_.load();
  return s != nullptr ? s->ShowSetupDialog(parentWindow) : E_FAIL;
}

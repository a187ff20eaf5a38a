/*
 * Keeps the stage switches and the selected effect, and routes each frame to a composition path.
 * The setters store under settingsLock; ProcessFrame checks its buffers, then ComposeFrame copies
 * the settings once, asks the effect for its flags and picks the path from both. The effect is
 * called under effectLock, which Init creates; without that lock no effect is called and frames
 * take the plain path.
 */
#include "compositing/EffectCompositor.h"

#include <new>

#include "compositing/EffectCalls.h"
#include "compositing/GuardedCall.h"
#include "compositing/ZoomArithmetic.h"

namespace {

constexpr char16_t kComposeFailedText[] = u"Fail to call \"ResizeMapDib\" function in uRovennas.d\n";

// INT32_MIN is refused because ComposeFrame negates a negative height, and that value has no
// positive int32 counterpart.
bool HasImage(const FrameBuffer* buffer) {
  if (buffer == nullptr || buffer->imageDescriptor == nullptr) return false;
  const ImageDescriptor* d = buffer->imageDescriptor;
  return d->pixelHeader != nullptr && d->width != 0 && d->height != 0 && d->height != INT32_MIN;
}

}  // namespace

EffectCompositor::EffectCompositor() = default;

EffectCompositor::~EffectCompositor() {
  // The stages go first, in the order they were made, then the lock; `scratch` last. The
  // selected effect is the host's: neither detached nor restarted.
  faceFocus.reset();
  tone.reset();
  autoEnhance.reset();
  effectLock.reset();
}

int32_t EffectCompositor::Init() {
  if (!effectLock) {
    effectLock.reset(new (std::nothrow) CriticalSection());
    if (!effectLock) return 0;
  }
  int32_t status = E_FAIL;
  if (!faceFocus) {
    faceFocus.reset(new (std::nothrow) FaceFocusFilter(&status));
    if (!faceFocus || Failed(status)) return 0;
  }
  if (!tone) {
    // Set back to E_FAIL so that the success of the stage before cannot be taken for this one's.
    status = E_FAIL;
    tone.reset(new (std::nothrow) ToneAdjuster(&status));
    if (!tone || Failed(status)) return 0;
  }
  if (!autoEnhance) {
    status = E_FAIL;
    autoEnhance.reset(new (std::nothrow) AutoEnhancer(&status));
    if (!autoEnhance || Failed(status)) return 0;
  }
  return 1;
}

// Detach, restart and the store share one hold of the lock, so no other thread can call the old
// effect between its detach and the switch. Selecting the current effect again detaches and
// restarts it.
int32_t EffectCompositor::SelectEffect(EffectObject* newEffect) {
  if (!effectLock) return 0;
  ScopedLock lock(*effectLock);
  {
    HostCallScope host;  // a worker KVX_Release gave up on calls no effect
    if (host) {
      if (EffectObject* old = effect.load()) EffectDetach(old);
      if (newEffect != nullptr) EffectRestart(newEffect);
    }
  }
  effect.store(newEffect);
  return 0;
}

int32_t EffectCompositor::EnableEffect(int32_t flag) {
  // The effect restarts whether it is being switched on or off. This comes before settingsLock is
  // taken because RestartEffect takes effectLock, and the two must not be held together.
  RestartEffect();
  std::lock_guard<std::mutex> settings(settingsLock);
  effectEnabled.store(flag);
  return 0;
}

void EffectCompositor::RestartEffect() {
  if (!effectLock) return;
  ScopedLock lock(*effectLock);
  HostCallScope host;
  if (!host) return;
  if (EffectObject* e = effect.load()) EffectRestart(e);
}

void EffectCompositor::OnOutputSizeChanged() {
  if (!effectLock) return;
  ScopedLock lock(*effectLock);
  EffectObject* e = effect.load();
  HostCallScope host;
  if (e == nullptr || !host) return;
  const int32_t code = EffectGetCode(e);
  if (code == kRestartCodeA || code == kRestartCodeB) EffectRestart(e);
}

// The paths that use these buffers size them again first, so the next frame can follow directly.
// It must not run while a frame is being composed.
void EffectCompositor::ReleaseScratch() {
  scratch.Reset();
  zoomed.Reset();
}

int32_t EffectCompositor::SetAutoEnhance(int32_t flag) {
  std::lock_guard<std::mutex> settings(settingsLock);
  autoEnhanceEnabled.store(flag);
  return 0;
}

int32_t EffectCompositor::SetFaceTracking(int32_t flag) {
  std::lock_guard<std::mutex> settings(settingsLock);
  faceTrackingEnabled.store(flag);
  return 0;
}

int32_t EffectCompositor::SetTone(const int32_t* brightness, const int32_t* contrast) {
  if (brightness == nullptr || contrast == nullptr || !tone) return E_FAIL;
  std::lock_guard<std::mutex> settings(settingsLock);
  // Set stores the values and its answer becomes the switch, both under one lock, so CopySettings
  // cannot pair a new switch with old values.
  toneActive.store(tone->Set(static_cast<uint32_t>(*brightness), static_cast<uint32_t>(*contrast)));
  return 0;
}

int32_t EffectCompositor::SetZoom(const ZoomRect* zoomRect) {
  // An empty or inverted rectangle has no sensible crop (the canvas would divide by zero or
  // take a negative size): it is refused and the zoom in force stays.
  if (zoomRect == nullptr) return E_FAIL;
  // Copied once, so the rectangle that is checked is the one that is stored.
  const ZoomRect requested = *zoomRect;
  if (!ZoomIsUsable(requested)) return E_FAIL;
  std::lock_guard<std::mutex> settings(settingsLock);
  zoom = requested;
  zoomActive.store(ZoomIsActive(requested) ? 1 : 0);
  return 0;
}

EffectObject* EffectCompositor::GetEffect() { return effect.load(); }

EffectCompositor::FrameSettings EffectCompositor::CopySettings() {
  std::lock_guard<std::mutex> settings(settingsLock);
  FrameSettings s{};
  // A stage whose object is missing (Init failed) is not run, and not counted as a write stage.
  s.faceFocus = faceTrackingEnabled.load() != 0 && faceFocus != nullptr;
  s.autoEnhance = autoEnhanceEnabled.load() != 0 && autoEnhance != nullptr;
  s.tone = toneActive.load() != 0 && tone != nullptr;
  s.zoom = zoomActive.load() != 0;
  s.zoomRect = zoom;
  // Copied even while tone is off; MiddleStages reads the values only when `s.tone` is set.
  if (tone) s.toneValues = tone->Values();
  return s;
}

int32_t EffectCompositor::ProcessFrame(FrameBuffer* input, FrameBuffer* output, int32_t* redrawFlags,
                                       bool* composed) {
  if (composed != nullptr) *composed = false;
  if (!HasImage(input) || !HasImage(output)) return 0;
  if (output->imageDescriptor->pixelHeader->pixels == nullptr) return 0;
  try {
    ComposeFrame(input, output, redrawFlags);
    // Reached only when ComposeFrame returns. An exception, such as the length_error
    // NegotiateFormat throws, leaves `composed` false while the result is still 0, and the output
    // may be partly written.
    if (composed != nullptr) *composed = true;
  } catch (...) {
    DebugOutputW(kComposeFailedText);
  }
  return 0;
}

int32_t EffectCompositor::ComposeFrame(FrameBuffer* input, FrameBuffer* output, int32_t* redrawFlags) {
  const FrameSettings settings = CopySettings();
  const ImageDescriptor* out = output->imageDescriptor;
  // The size is kept positive: an output height of -720 gives outH 720. `current` and `spare` stay
  // null until StartPair sets them.
  Frame frame{input,
              output,
              redrawFlags,
              out->width,
              out->height < 0 ? -out->height : out->height,
              settings,
              BufferPair{output, &scratch, nullptr, nullptr}};
  EffectObject* e = effect.load();
  if (effectEnabled.load() == 0 || e == nullptr || !effectLock) return ComposePlain(frame);

  int32_t flags = 0;
  {
    // Released before composing; the stages take it again for each call, so RestartEffect on a
    // host thread need not wait for a whole frame.
    ScopedLock lock(*effectLock);
    GuardedHostCall([&] { flags = EffectGetFlags(e); });
  }
  // Tested first, so the size and zoom-order flags have no say for such an effect. LookStage must
  // follow ComposePlain, as it shows the finished output.
  if ((flags & kEffectLooksOnly) != 0) {
    // The frame passes as it comes: nothing is copied for the effect, which only looks at it.
    ComposePlain(frame);
    LookStage(frame);
    return 0;
  }
  const bool choosesSize = (flags & kEffectChoosesInputSize) != 0;
  const bool zoomFirst = (flags & kEffectZoomFirst) != 0;
  if (!choosesSize) {
    // Without a zoom the order does not matter, and this path avoids the extra crop stage. With
    // zoom first and tone as the one middle stage, two writes follow the zoom: it writes the
    // output, tone writes `scratch`, and the effect writes the output again.
    if (!settings.zoom || zoomFirst) return ComposeZoomThenEffect(frame);
    return ComposeEffectThenZoom(frame);
  }
  if (!settings.zoom) return ComposeEffectSized(frame);
  if (zoomFirst) return ComposeEffectSizedZoomFirst(frame);
  return ComposeEffectSizedThenZoom(frame);
}

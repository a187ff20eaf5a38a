// Turns each captured frame into the frame the virtual camera shows: the digital zoom, the
// face focus, the automatic enhancement, brightness and contrast, and the host's effect, as
// switched on, in two buffers that take turns (the output and `scratch`). Also renders the
// host's preview through a preview effect of the host's.
// Threads: constructed, initialised and destroyed on the host thread with the engine.
// ProcessFrame, SelectEffect, EnableEffect, OnOutputSizeChanged and ReleaseScratch run on the
// worker; RestartEffect also on host threads; the setters, GetEffect and RenderPreview on host
// threads.
// Locks: effectLock (re-entrant) guards `effect` and every call into it, one call at a time,
// never a whole frame. settingsLock guards the settings (effectEnabled, the stage switches,
// toneActive with the tone adjuster's values, zoom with zoomActive): the setters write them
// under it and ProcessFrame copies them under it once, at its start, so every frame sees one
// consistent set. The two locks are never held together.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "compositing/AutoEnhancer.h"
#include "compositing/EffectObject.h"
#include "compositing/FaceFocusFilter.h"
#include "compositing/FrameBuffer.h"
#include "compositing/ToneAdjuster.h"
#include "compositing/ZoomRect.h"
#include "platform/Os.h"
#include "platform/ThreadAnnotations.h"

class EffectCompositor {
 public:
  EffectCompositor();
  virtual ~EffectCompositor();
  EffectCompositor(const EffectCompositor&) = delete;
  EffectCompositor& operator=(const EffectCompositor&) = delete;

  // Creates the lock and the three stages (face focus, tone, automatic enhancement); 1 when
  // all exist, 0 at the first that cannot be made (what was made stays owned).
  [[nodiscard]] int32_t Init();
  int32_t SelectEffect(EffectObject* newEffect);
  int32_t EnableEffect(int32_t flag);
  void RestartEffect();
  void OnOutputSizeChanged();
  void ReleaseScratch();
  int32_t SetAutoEnhance(int32_t flag);
  int32_t SetFaceTracking(int32_t flag);
  // 0; E_FAIL with nothing changed for a null pointer or a missing tone adjuster.
  [[nodiscard]] int32_t SetTone(const int32_t* brightness, const int32_t* contrast);
  // 0; E_FAIL with the old zoom kept for a null pointer or a zooming rectangle (width not 320)
  // whose width or height is zero, negative or beyond the int32 range.
  [[nodiscard]] int32_t SetZoom(const ZoomRect* zoomRect);
  EffectObject* GetEffect();
  // Always 0; a frame with an empty input or output is skipped untouched. `composed`, when
  // given, tells whether a frame was composed to its end (not skipped, nothing raised).
  int32_t ProcessFrame(FrameBuffer* input, FrameBuffer* output, int32_t* redrawFlags,
                       bool* composed = nullptr);
  // S_OK when the preview effect reported success, else E_FAIL.
  [[nodiscard]] HRESULT RenderPreview(ImageDescriptor* source, ImageDescriptor* target,
                                      EffectObject* previewEffect, int32_t* flags);

  static constexpr int32_t kRestartCodeA = kEffectCodeRestartOnResize;
  static constexpr int32_t kRestartCodeB = kEffectCodeRestartOnResize2;

  // Fields, in the compositor's order.
  std::atomic<int32_t> effectEnabled{0};
  std::atomic<int32_t> faceTrackingEnabled{0};
  std::atomic<int32_t> autoEnhanceEnabled{0};
  std::atomic<int32_t> toneActive{0};
  std::atomic<int32_t> zoomActive{0};
  ZoomRect zoom KVX_GUARDED_BY(settingsLock){0, 0, 320, 240};
  std::unique_ptr<FaceFocusFilter> faceFocus;
  std::unique_ptr<ToneAdjuster> tone;
  std::unique_ptr<AutoEnhancer> autoEnhance;
  FrameBuffer scratch;  // worker only
  FrameBuffer zoomed;   // worker only: the zoomed frame a sized effect that zooms first reads
  std::unique_ptr<CriticalSection> effectLock;
  std::atomic<EffectObject*> effect{nullptr};
  std::mutex settingsLock;

 private:
  // The settings one frame runs with, copied under settingsLock at its start.
  struct FrameSettings {
    bool faceFocus;
    bool autoEnhance;
    bool tone;
    bool zoom;
    ZoomRect zoomRect;
    ToneValues toneValues;
  };

  // The frame's buffer pair (`first` and `second`: the output and `scratch`): `current` holds
  // the newest image, `spare` receives the next write stage and is always the pair's buffer
  // that is not current. Before the first write stage `current` is the buffer the first stage
  // does not write, or the input itself when the copy stage passed it on.
  struct BufferPair {
    FrameBuffer* first;
    FrameBuffer* second;
    FrameBuffer* current;
    FrameBuffer* spare;
    void Swap() {
      current = spare;
      spare = current == first ? second : first;
    }
  };

  struct Frame {
    FrameBuffer* input;
    FrameBuffer* output;
    int32_t* redrawFlags;
    int32_t outW;
    int32_t outH;
    const FrameSettings& settings;
    BufferPair pair;
  };

  FrameSettings CopySettings();
  int32_t ComposeFrame(FrameBuffer* input, FrameBuffer* output, int32_t* redrawFlags);

  // The six paths (CompositionPaths.cpp); each returns 0.
  int32_t ComposePlain(Frame& frame);
  int32_t ComposeZoomThenEffect(Frame& frame);
  int32_t ComposeEffectThenZoom(Frame& frame);
  int32_t ComposeEffectSized(Frame& frame);
  int32_t ComposeEffectSizedZoomFirst(Frame& frame);
  int32_t ComposeEffectSizedThenZoom(Frame& frame);

  // Steps shared by the paths.
  void StartPair(Frame& frame, int32_t writeStagesAfterFirst);
  // The first stage where no zoom runs: the input copied into the buffer the parity of the
  // `writeStagesAfter` that follow chooses, or, when that copy would move the bytes unchanged
  // and the next stage can read the input as it is, the input passed on (nothing copied).
  void FirstStage(Frame& frame, int32_t writeStagesAfter, bool effectFollows);
  bool PassesInputOn(const Frame& frame, bool effectFollows) const;
  void CopyStage(Frame& frame);
  void ZoomStage(Frame& frame);
  void MiddleStages(Frame& frame);  // face focus, automatic enhancement, tone, as switched on
  void EffectStage(Frame& frame);
  // The effect shown the composed output as its input and output, for an effect that only looks.
  void LookStage(Frame& frame);
  void ZoomCropAfterEffect(Frame& frame, bool alwaysMirrored);
  void NegotiateFormat(Frame& frame);
  int32_t MiddleWriteStages(const FrameSettings& settings) const;

  [[nodiscard]] HRESULT RenderPreviewSized(ImageDescriptor* source, ImageDescriptor* target,
                                           EffectObject* previewEffect, int32_t* flags);
};

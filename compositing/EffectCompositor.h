// Turns each captured frame into the frame the virtual camera shows, running the host's
// effect, the zoom and the per-frame stages as switched on.
// Threads: built and destroyed on the host thread with the engine; ProcessFrame and the
// effect-selection calls on the worker; the setters on host threads. effectLock guards
// `effect` and every call into it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "compositing/EffectObject.h"
#include "compositing/FrameBuffer.h"
#include "compositing/ZoomRect.h"
#include "platform/Os.h"

class EffectCompositor {
 public:
  EffectCompositor();
  virtual ~EffectCompositor();

  int32_t Init();  // 1 success, 0 failure
  int32_t SelectEffect(EffectObject* newEffect);
  int32_t EnableEffect(int32_t flag);
  void RestartEffect();
  void OnOutputSizeChanged();
  void ReleaseScratch();
  int32_t SetAutoEnhance(int32_t flag);
  int32_t SetFaceTracking(int32_t flag);
  int32_t SetZoom(const ZoomRect* zoomRect);
  EffectObject* GetEffect();
  int32_t ProcessFrame(FrameBuffer* input, FrameBuffer* output, int32_t* redrawFlags);
  HRESULT RenderPreview(ImageDescriptor* source, ImageDescriptor* target, EffectObject* previewEffect,
                        int32_t* flags);

  static constexpr int32_t kRestartCodeA = 0x1003003;
  static constexpr int32_t kRestartCodeB = 0x1002001;

  std::atomic<int32_t> effectEnabled{0};
  std::atomic<int32_t> faceTrackingEnabled{0};
  std::atomic<int32_t> autoEnhanceEnabled{0};
  std::atomic<int32_t> toneActive{0};
  std::atomic<int32_t> zoomActive{0};
  ZoomRect zoom{0, 0, 320, 240};
  FrameBuffer scratch;
  std::unique_ptr<CriticalSection> effectLock;
  std::atomic<EffectObject*> effect{nullptr};
};

#include "compositing/EffectCompositor.h"

#include <new>

#include "platform/uRovenna.h"

EffectCompositor::EffectCompositor() = default;
EffectCompositor::~EffectCompositor() = default;

int32_t EffectCompositor::Init() {
  effectLock.reset(new (std::nothrow) CriticalSection());
  return effectLock ? 1 : 0;
}

int32_t EffectCompositor::SelectEffect(EffectObject* newEffect) {
  if (!effectLock) return 0;
  ScopedLock lock(*effectLock);
  EffectObject* old = effect.load();
  if (old != nullptr) old->Detach();
  if (newEffect != nullptr) newEffect->Restart();
  effect.store(newEffect);
  return 0;
}

int32_t EffectCompositor::EnableEffect(int32_t flag) {
  RestartEffect();
  effectEnabled.store(flag);
  return 0;
}

void EffectCompositor::RestartEffect() {
  if (!effectLock) return;
  ScopedLock lock(*effectLock);
  if (EffectObject* e = effect.load()) e->Restart();
}

void EffectCompositor::OnOutputSizeChanged() {
  if (!effectLock) return;
  ScopedLock lock(*effectLock);
  EffectObject* e = effect.load();
  if (e == nullptr) return;
  int32_t code = e->GetCode();
  if (code == kRestartCodeA || code == kRestartCodeB) e->Restart();
}

void EffectCompositor::ReleaseScratch() { scratch.Reset(); }

int32_t EffectCompositor::SetAutoEnhance(int32_t flag) {
  autoEnhanceEnabled.store(flag);
  return 0;
}

int32_t EffectCompositor::SetFaceTracking(int32_t flag) {
  faceTrackingEnabled.store(flag);
  return 0;
}

int32_t EffectCompositor::SetZoom(const ZoomRect* zoomRect) {
  if (zoomRect == nullptr) return 0;
  zoom = *zoomRect;
  zoomActive.store(zoomRect->right - zoomRect->left != 320 ? 1 : 0);
  return 0;
}

EffectObject* EffectCompositor::GetEffect() { return effect.load(); }

int32_t EffectCompositor::ProcessFrame(FrameBuffer* input, FrameBuffer* output, int32_t* /*redrawFlags*/) {
  if (input == nullptr || output == nullptr) return 0;
  const ImageDescriptor* in = input->imageDescriptor;
  const ImageDescriptor* out = output->imageDescriptor;
  if (in->pixelHeader == nullptr || in->width == 0 || in->height == 0 || out->pixelHeader == nullptr ||
      out->width == 0 || out->height == 0) {
    return 0;
  }
  // The plain composition: the captured frame scaled into the output.
  RovennaCopyImage(*output->imageDescriptor, *input->imageDescriptor, 1);
  return 0;
}

HRESULT EffectCompositor::RenderPreview(ImageDescriptor* source, ImageDescriptor* target, EffectObject* previewEffect,
                                        int32_t* flags) {
  if (source == nullptr || target == nullptr || previewEffect == nullptr) return E_FAIL;
  source->displayWidth = source->width;
  source->displayHeight = source->height;
  target->displayWidth = target->width;
  target->displayHeight = target->height;
  ImageDescriptor* outputs[1] = {target};
  EffectFrameSet set{};
  set.inputImage = source;
  set.outputList = outputs;
  return previewEffect->Process(0, flags, &set) != 0 ? S_OK : E_FAIL;
}

/*
 * Turns two unsigned settings into signed offsets and factors, and runs the tone engine over an
 * image pair with them. Set stores the values, Values takes a snapshot, and the one-argument Apply
 * passes that snapshot to the other overload. The engine lives from constructor to destructor.
 */
#include "compositing/ToneAdjuster.h"

#include "compositing/FaceFocusFilter.h"
#include "imaging/ToneEngine.h"

namespace {

constexpr uint32_t kToneFormat32 = 10;  // 32 bits per pixel

uint32_t ClampSetting(uint32_t setting) {
  if (setting >= 100) return 99;
  if (setting == 0) return 1;
  return setting;
}

}  // namespace

ToneAdjuster::ToneAdjuster(int32_t* status) {
  engine = ToneEngineCreate();
  if (status != nullptr) *status = engine == nullptr ? E_FAIL : S_OK;
}

ToneAdjuster::~ToneAdjuster() {
  ToneEngineDestroy(&engine);
  engine = nullptr;
}

int32_t ToneAdjuster::Set(uint32_t brightnessSetting, uint32_t contrastSetting) {
  // The cast comes before the subtraction, which would wrap in unsigned arithmetic. Setting 75
  // gives offset 25 and factor 0.5; setting 0 is clamped to 1 and gives -49 and -0.98.
  brightnessOffset = static_cast<int32_t>(ClampSetting(brightnessSetting)) - 50;
  contrastOffset = static_cast<int32_t>(ClampSetting(contrastSetting)) - 50;
  brightness = brightnessOffset / 50.0;
  contrast = contrastOffset / 50.0;
  return brightnessOffset != 0 || contrastOffset != 0 ? 1 : 0;
}

ToneValues ToneAdjuster::Values() const { return {brightnessOffset, contrastOffset, brightness, contrast}; }

int32_t ToneAdjuster::Apply(const EffectFrameSet* set) { return Apply(set, Values()); }

int32_t ToneAdjuster::Apply(const EffectFrameSet* set, const ToneValues& values) {
  // Neutral values return before the engine runs, so on 0 the caller must not take the output
  // image as written.
  if (set == nullptr || (values.brightnessOffset == 0 && values.contrastOffset == 0)) return 0;
  if (!StagePairUsable(set, StrideRule::kEach)) return 0;
  const ImageDescriptor* in = set->inputImage;
  const ImageDescriptor* out = set->outputList[0];
  // Each image is walked with its own stride: the input may be a frame passed on as the source
  // laid it out, with rows padded differently from the output's.
  const int32_t result = ToneEngineApply(
      values.brightness, values.contrast, kToneFormat32, in->pixelHeader->pixels, in->pixelHeader->stride,
      out->pixelHeader->pixels, out->pixelHeader->stride, in->width, in->height, engine);
  return result != 0 ? 1 : 0;
}

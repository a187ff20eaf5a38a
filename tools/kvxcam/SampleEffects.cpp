#include "tools/kvxcam/SampleEffects.h"

#include <libyuv.h>

#include <cstdlib>

namespace {

class SampleEffect : public EffectObject {
 public:
  enum class Kind { kMirror, kSepia, kGray };
  explicit SampleEffect(Kind kind) : kind_(kind) {}
  virtual ~SampleEffect() = default;

  int32_t Process(int32_t, int32_t*, EffectFrameSet* set) override {
    if (set == nullptr || set->inputImage == nullptr || set->outputList == nullptr || set->outputList[0] == nullptr)
      return 0;
    const ImageDescriptor* in = set->inputImage;
    const ImageDescriptor* out = set->outputList[0];
    const PixelHeader* src = in->pixelHeader;
    const PixelHeader* dst = out->pixelHeader;
    if (src == nullptr || dst == nullptr || src->pixels == nullptr || dst->pixels == nullptr) return 0;
    if (src->bytesPerPixel != 4 || dst->bytesPerPixel != 4) return 0;
    const int width = std::min(src->width, dst->width);
    const int height = std::min(std::abs(src->height), std::abs(dst->height));
    if (width <= 0 || height <= 0) return 0;
    if (kind_ == Kind::kMirror) {
      libyuv::ARGBMirror(src->pixels, src->stride, dst->pixels, dst->stride, width, height);
      return 1;
    }
    libyuv::ARGBCopy(src->pixels, src->stride, dst->pixels, dst->stride, width, height);
    if (kind_ == Kind::kSepia)
      libyuv::ARGBSepia(dst->pixels, dst->stride, 0, 0, width, height);
    else
      libyuv::ARGBGray(dst->pixels, dst->stride, 0, 0, width, height);
    return 1;
  }

 private:
  Kind kind_;
};

void DeleteSample(EffectObject* e) { delete static_cast<SampleEffect*>(e); }

}  // namespace

std::unique_ptr<EffectObject, void (*)(EffectObject*)> MakeSampleEffect(const std::string& name) {
  SampleEffect* e = nullptr;
  if (name == "mirror") e = new SampleEffect(SampleEffect::Kind::kMirror);
  if (name == "sepia") e = new SampleEffect(SampleEffect::Kind::kSepia);
  if (name == "gray") e = new SampleEffect(SampleEffect::Kind::kGray);
  return {e, DeleteSample};
}

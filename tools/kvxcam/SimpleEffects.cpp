/*
 * Makes one picture from another with a libyuv call chosen by the kind, over the area that input
 * and output have in common.
 */
#include "tools/kvxcam/SimpleEffects.h"

#include <libyuv.h>

#include <algorithm>

#include "tools/kvxcam/EffectImage.h"

int32_t SimpleEffect::Process(int32_t, int32_t*, EffectFrameSet* set) {
  EffectImage in;
  EffectImage out;
  if (!ReadEffectFrameSet(set, &in, &out)) return 0;
  const int width = std::min(in.width, out.width);
  const int height = std::min(in.height, out.height);
  uint8_t* dst = out.Row(0);
  const int dstStep = out.RowStep();
  if (kind_ == Kind::kMirror)
    return libyuv::ARGBMirror(in.Row(0), in.RowStep(), dst, dstStep, width, height) == 0;
  // Gray and sepia tint in place, so the picture is copied to the output first.
  if (libyuv::ARGBCopy(in.Row(0), in.RowStep(), dst, dstStep, width, height) != 0) return 0;
  if (kind_ == Kind::kGray) return libyuv::ARGBGray(dst, dstStep, 0, 0, width, height) == 0;
  return libyuv::ARGBSepia(dst, dstStep, 0, 0, width, height) == 0;
}

// Composes a frame from the camera's picture and a person mask: the room behind the person
// blurred, or replaced by a still picture, the person kept as the camera saw them.
//
// The blur is made at a quarter of the frame's size and weighted by the room's share of each
// pixel (1 - mask), so the person's colours do not bleed into the blurred room around them: the
// room's pixels, premultiplied by that weight, are box-blurred twice (close to a Gaussian) and
// divided by the blurred weight, then scaled up to the frame. The mask itself is smoothed over
// 3 x 3 pixels at its own (the model's) size and scaled up bilinearly; the person is blended in
// by it. Every step but that smoothing is a libyuv call (or an OpenCV one that allocates
// nothing); of them only libyuv's scalers allocate, a row buffer a call.
// Thread: the library's worker, one object per effect. Its working images are kept between
// frames, so steady frames of one size allocate nothing.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>

#include "tools/kvxcam/EffectImage.h"

class BackgroundCompositor {
 public:
  static constexpr int32_t kStrengthMin = 1;
  static constexpr int32_t kStrengthMax = 100;

  // `mask`: CV_8UC1, rows from the top, 255 where the person is, of any size (it is scaled to
  // the frame). `maskVersion` changes whenever the mask's pixels do, so an unchanged mask is
  // not scaled again. `in` and `out` have one size (either may be stored bottom-up).
  void Blur(const EffectImage& in, const EffectImage& out, const cv::Mat& mask, uint64_t maskVersion,
            int32_t strength);
  // `picture`: CV_8UC4 (B, G, R, X), rows from the top, of any size: scaled to cover the frame
  // and cropped to it, centred (again only when the picture or the frame size changes).
  void Replace(const EffectImage& in, const EffectImage& out, const cv::Mat& mask, uint64_t maskVersion,
               const cv::Mat& picture);

  // The blur's box size at the quarter-size picture (odd, at least 3) for a strength.
  static int BoxSize(int32_t strength, int quarterWidth);

 private:
  // One box blur pass of `radius` into `to`; false (and `to` unwritten) for a picture too small.
  bool BoxBlur(const cv::Mat& from, cv::Mat& to, int radius);
  void PrepareMask(const cv::Mat& mask, uint64_t maskVersion, int width, int height);
  void BlurRoom(const EffectImage& in, int32_t strength);
  void Fit(const cv::Mat& picture, int width, int height);

  // The mask smoothed at its size, at the frame's size (grey, then B = G = R), and at a
  // quarter; the box blur's running sums.
  cv::Mat smoothed_;
  cv::Mat frameMaskGrey_;
  cv::Mat frameMask_;
  cv::Mat quarterMask_;
  cv::Mat sums_;
  uint64_t preparedVersion_ = 0;
  cv::Size preparedFor_;
  // The blur's working pictures at a quarter of the frame.
  cv::Mat quarter_;
  cv::Mat roomWeight_;
  cv::Mat blurredOnce_;
  cv::Mat blurredTwice_;
  cv::Mat blurred_;
  // The picture fitted to the frame, and what it was fitted from.
  cv::Mat fitted_;
  const uint8_t* fittedFrom_ = nullptr;
  cv::Size fittedPicture_;
};

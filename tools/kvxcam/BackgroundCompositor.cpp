#include "tools/kvxcam/BackgroundCompositor.h"

#include <libyuv.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace {

// The mean of each pixel's 3 x 3 neighbourhood (edges repeated), rounded: 0 and 255 stay exact,
// which libyuv's box blur (it truncates) and OpenCV's without allocating cannot both give.
void Smooth3x3(const cv::Mat& in, cv::Mat& out) {
  out.create(in.size(), CV_8UC1);
  const int last = in.cols - 1;
  for (int y = 0; y < in.rows; ++y) {
    const uint8_t* rows[3] = {in.ptr<uint8_t>(std::max(y - 1, 0)), in.ptr<uint8_t>(y),
                              in.ptr<uint8_t>(std::min(y + 1, in.rows - 1))};
    uint8_t* to = out.ptr<uint8_t>(y);
    for (int x = 0; x <= last; ++x) {
      const int l = std::max(x - 1, 0);
      const int r = std::min(x + 1, last);
      int sum = 0;
      for (const uint8_t* row : rows) sum += row[l] + row[x] + row[r];
      to[x] = static_cast<uint8_t>((sum + 4) / 9);
    }
  }
}

}  // namespace

int BackgroundCompositor::BoxSize(int32_t strength, int quarterWidth) {
  const int32_t s = std::clamp(strength, kStrengthMin, kStrengthMax);
  // At 100 the box is a fifth of the picture's width; two passes of it blur about as much as a
  // Gaussian of a tenth of the width.
  const int radius = std::max(1, static_cast<int>(static_cast<int64_t>(quarterWidth) * s / 1000));
  return 2 * radius + 1;
}

bool BackgroundCompositor::BoxBlur(const cv::Mat& from, cv::Mat& to, int radius) {
  // libyuv's box blur works from running sums in memory of ours (OpenCV's allocates per call).
  to.create(from.size(), CV_8UC4);
  sums_.create(from.rows + 1, from.cols, CV_32SC4);
  return libyuv::ARGBBlur(from.data, static_cast<int>(from.step), to.data, static_cast<int>(to.step),
                          sums_.ptr<int32_t>(), from.cols * 4, from.cols, from.rows, radius) == 0;
}

void BackgroundCompositor::PrepareMask(const cv::Mat& mask, uint64_t maskVersion, int width, int height) {
  const cv::Size frame(width, height);
  if (maskVersion == preparedVersion_ && frame == preparedFor_ && !frameMask_.empty()) return;
  preparedVersion_ = maskVersion;
  preparedFor_ = frame;
  Smooth3x3(mask, smoothed_);
  // libyuv's plane scaler keeps 0 and 255 exact (its 32-bit one does not), so the person and
  // the replaced room come through unchanged.
  frameMaskGrey_.create(frame, CV_8UC1);
  libyuv::ScalePlane(smoothed_.data, static_cast<int>(smoothed_.step), smoothed_.cols, smoothed_.rows,
                     frameMaskGrey_.data, static_cast<int>(frameMaskGrey_.step), width, height,
                     libyuv::kFilterBilinear);
  // BlendPlane weighs each byte by the byte at the same place in the mask: the mask becomes grey
  // B = G = R with 255 in the fourth byte, which keeps the frame's own fourth byte.
  frameMask_.create(frame, CV_8UC4);
  libyuv::J400ToARGB(frameMaskGrey_.data, static_cast<int>(frameMaskGrey_.step), frameMask_.data,
                     static_cast<int>(frameMask_.step), width, height);
  const cv::Size quarter(std::max(1, width / 4), std::max(1, height / 4));
  quarterMask_.create(quarter, CV_8UC1);
  libyuv::ScalePlane(smoothed_.data, static_cast<int>(smoothed_.step), smoothed_.cols, smoothed_.rows,
                     quarterMask_.data, static_cast<int>(quarterMask_.step), quarter.width, quarter.height,
                     libyuv::kFilterBilinear);
}

void BackgroundCompositor::BlurRoom(const EffectImage& in, int32_t strength) {
  const cv::Size quarter = quarterMask_.size();
  quarter_.create(quarter, CV_8UC4);
  libyuv::ARGBScale(in.Row(0), in.RowStep(), in.width, in.height, quarter_.data,
                    static_cast<int>(quarter_.step), quarter.width, quarter.height, libyuv::kFilterBox);
  // The room's weight in the fourth byte, the colours premultiplied by it.
  cv::bitwise_not(quarterMask_, roomWeight_);
  libyuv::ARGBCopyYToAlpha(roomWeight_.data, static_cast<int>(roomWeight_.step), quarter_.data,
                           static_cast<int>(quarter_.step), quarter.width, quarter.height);
  libyuv::ARGBAttenuate(quarter_.data, static_cast<int>(quarter_.step), quarter_.data,
                        static_cast<int>(quarter_.step), quarter.width, quarter.height);
  // Two passes of the box (a picture too small for it keeps the pass before).
  const int radius = BoxSize(strength, quarter.width) / 2;
  const cv::Mat& once = BoxBlur(quarter_, blurredOnce_, radius) ? blurredOnce_ : quarter_;
  const cv::Mat& twice = BoxBlur(once, blurredTwice_, radius) ? blurredTwice_ : once;
  blurred_.create(quarter, CV_8UC4);
  libyuv::ARGBUnattenuate(twice.data, static_cast<int>(twice.step), blurred_.data,
                          static_cast<int>(blurred_.step), quarter.width, quarter.height);
}

void BackgroundCompositor::Blur(const EffectImage& in, const EffectImage& out, const cv::Mat& mask,
                                uint64_t maskVersion, int32_t strength) {
  PrepareMask(mask, maskVersion, in.width, in.height);
  BlurRoom(in, strength);
  libyuv::ARGBScale(blurred_.data, static_cast<int>(blurred_.step), blurred_.cols, blurred_.rows, out.Row(0),
                    out.RowStep(), out.width, out.height, libyuv::kFilterBilinear);
  libyuv::BlendPlane(in.Row(0), in.RowStep(), out.Row(0), out.RowStep(), frameMask_.data,
                     static_cast<int>(frameMask_.step), out.Row(0), out.RowStep(), out.width * 4, out.height);
}

void BackgroundCompositor::Fit(const cv::Mat& picture, int width, int height) {
  if (picture.data == fittedFrom_ && picture.size() == fittedPicture_ && fitted_.cols == width &&
      fitted_.rows == height) {
    return;
  }
  fittedFrom_ = picture.data;
  fittedPicture_ = picture.size();
  // The largest part of the picture with the frame's proportions, from its centre.
  int cropWidth = picture.cols;
  int cropHeight = static_cast<int>(static_cast<int64_t>(picture.cols) * height / width);
  if (cropHeight > picture.rows) {
    cropHeight = picture.rows;
    cropWidth = static_cast<int>(static_cast<int64_t>(picture.rows) * width / height);
  }
  cropWidth = std::clamp(cropWidth, 1, picture.cols);
  cropHeight = std::clamp(cropHeight, 1, picture.rows);
  const cv::Mat crop = picture(
      cv::Rect((picture.cols - cropWidth) / 2, (picture.rows - cropHeight) / 2, cropWidth, cropHeight));
  fitted_.create(height, width, CV_8UC4);
  libyuv::ARGBScale(crop.data, static_cast<int>(crop.step), crop.cols, crop.rows, fitted_.data,
                    static_cast<int>(fitted_.step), width, height, libyuv::kFilterBox);
}

void BackgroundCompositor::Replace(const EffectImage& in, const EffectImage& out, const cv::Mat& mask,
                                   uint64_t maskVersion, const cv::Mat& picture) {
  PrepareMask(mask, maskVersion, in.width, in.height);
  Fit(picture, in.width, in.height);
  libyuv::BlendPlane(in.Row(0), in.RowStep(), fitted_.data, static_cast<int>(fitted_.step), frameMask_.data,
                     static_cast<int>(frameMask_.step), out.Row(0), out.RowStep(), out.width * 4, out.height);
}

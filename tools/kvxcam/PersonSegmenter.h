// Finds the person in a small picture: for each pixel, how likely it belongs to the person (as
// against the room behind). The background effects run one on a thread of their own.
// DnnPersonSegmenter runs the person-segmentation models with OpenCV's DNN module: the general
// model (256 x 256) for frames up to about 3:2, the landscape model (256 x 144) for wider ones;
// pictures are squeezed to the model's size whatever their aspect, as the models were trained.
// Thread: made on any thread, then used by one thread at a time.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <string>

#include "tools/kvxcam/SegmentationModel.h"

class PersonSegmenter {
 public:
  virtual ~PersonSegmenter() = default;
  // The picture size Segment takes for frames of this aspect (width / height).
  virtual cv::Size InputSize(double aspect) const = 0;
  // `picture`: 8-bit BGRA rows from the top, of a size InputSize gave. `mask` receives a
  // CV_32FC1 image of the same size, 0 (room) to 1 (person). False when it cannot.
  virtual bool Segment(const cv::Mat& picture, cv::Mat& mask) = 0;
};

class DnnPersonSegmenter final : public PersonSegmenter {
 public:
  static constexpr double kLandscapeFrom = 1.55;  // between 3:2 and 16:9

  // Both models loaded and tried once on a blank picture; null with the reason in words for a
  // file that is not such a model.
  static std::unique_ptr<DnnPersonSegmenter> Load(const SegmentationModelFiles& files, std::string* why);

  cv::Size InputSize(double aspect) const override;
  bool Segment(const cv::Mat& picture, cv::Mat& mask) override;

 private:
  DnnPersonSegmenter() = default;
  // The net's mask of `picture` (BGRA at the net's size) into output_; false when OpenCV fails.
  bool Run(cv::dnn::Net& net, const cv::Mat& picture);

  cv::dnn::Net general_;
  cv::dnn::Net landscape_;
  // Kept between calls so steady calls reuse their memory.
  cv::Mat rgb_;
  cv::Mat blob_;
  cv::Mat output_;
};

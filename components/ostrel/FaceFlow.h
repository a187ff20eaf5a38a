// Carries a face box from one small grey picture to the next between detections: a grid of
// points in the middle of the box is followed with OpenCV's pyramidal Lucas-Kanade optical flow, forwards
// and back; the points that return to where they started vote, and the box moves by their median
// shift and scales by the median ratio of their distances (the median-flow motion model).
// Threads: used by one thread at a time (the renderer holds its lock). Its pyramids and point
// lists are kept between pictures of one size; OpenCV's pyramid and flow calls still make about
// ten small allocations of their own per followed frame (none on frames without a face).
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>
#include <vector>

class FaceFlow {
 public:
  static constexpr int kGrid = 6;  // points per side of the grid
  // The grid covers the middle of the box (this share of its width and height), where the face
  // is: its edges hold background that does not move with it.
  static constexpr float kInner = 0.5f;
  static constexpr int kLevels = 2;
  static constexpr int kWindow = 11;  // pixels per side of each point's window

  // Keeps `grey` as the picture the next Follow starts from (its pyramid is built only then, so a
  // frame without a face to follow costs a copy of the small picture).
  void SetPicture(const cv::Mat& grey);
  // Moves `box` (pixels of the small picture) from the last picture to `grey`, which becomes the
  // last one. False, with the box as it was, when too few points could be followed.
  bool Follow(const cv::Mat& grey, cv::Rect2f* box);
  // Of the points the last Follow started, the share that came back to where they started (0
  // when it followed nothing): a falling share is a box drifting off what it held.
  float KeptShare() const { return keptShare_; }
  // The mean absolute difference of `grey` from the last picture, in grey levels; -1 without a
  // last picture of its size. A cut between scenes changes most of the picture at once.
  double MeanDifference(const cv::Mat& grey) const;
  void Clear() {
    hasPicture_ = false;
    previousBuilt_ = false;
  }

 private:
  cv::Ptr<cv::SparsePyrLKOpticalFlow> lucasKanade_;  // made once: each call would make its own
  cv::Mat previousGrey_;
  std::vector<cv::Mat> previous_, current_;
  bool hasPicture_ = false;
  bool previousBuilt_ = false;  // previous_ is the pyramid of previousGrey_
  float keptShare_ = 0;
  std::vector<cv::Point2f> start_, moved_, back_;
  std::vector<unsigned char> status_, backStatus_;
  std::vector<float> error_;
  std::vector<float> dx_, dy_, ratio_;
  std::vector<size_t> kept_;
};

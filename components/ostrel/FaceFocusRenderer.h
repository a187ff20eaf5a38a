// Draws the face-tracking focus: finds the face with OpenCV's Haar cascade on a small grey
// copy of the frame, keeps it steady with a FaceTracker, and writes the frame with the area
// around the face darkened and a thin frame drawn round it. Frames are 4 bytes a pixel and,
// as everywhere in the system, stored bottom-up; the destination keeps the source's layout.
// Threads: any thread; Render holds the renderer's lock, so calls are serialised. The working
// images are kept between calls and only grow, so steady frames reuse them.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "FaceTracker.h"

class FaceFocusRenderer {
 public:
  static constexpr int32_t kDetectWidth = 240;  // frames are shrunk to at most this width
  static constexpr int32_t kDetectEvery = 3;    // frames between detections
  static constexpr int kDarkenPercent = 60;     // brightness kept outside the face

  // `cascadePath` empty: the cascade is looked for in the usual places at the first frame.
  explicit FaceFocusRenderer(std::string cascadePath = std::string());

  // True with the focus drawn; false when the frame cannot be read or the cascade cannot be
  // loaded, in which case a readable frame is copied unchanged.
  bool Render(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height, int32_t stride);

  // Tests: the tracking state, and whether the cascade is loaded.
  FaceTracker& Tracker() { return tracker_; }
  bool CascadeLoaded() const { return state_ == CascadeState::kLoaded; }

  // The first of the known cascade locations that holds the frontal face cascade, or empty.
  static std::string FindCascade();

 private:
  enum class CascadeState { kNotTried, kLoaded, kMissing };

  bool EnsureCascade();
  void Detect(const cv::Mat& frame);
  void Draw(const cv::Mat& source, cv::Mat& destination);

  std::mutex lock_;
  std::string cascadePath_;
  CascadeState state_ = CascadeState::kNotTried;
  cv::CascadeClassifier cascade_;
  FaceTracker tracker_;
  uint32_t frameCount_ = 0;
  cv::Mat small_;  // the frame shrunk, 4 channels
  cv::Mat grey_;   // the shrunk frame in grey, picture rows from the top
  std::vector<cv::Rect> faces_;
};

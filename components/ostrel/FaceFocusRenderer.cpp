#include "FaceFocusRenderer.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include <opencv2/imgproc.hpp>

#include "platform/InstalledData.h"

#ifndef KVX_OPENCV_DATA_DIR
#define KVX_OPENCV_DATA_DIR "/usr/share/opencv4/haarcascades"
#endif

namespace {

constexpr char kCascadeName[] = "haarcascade_frontalface_default.xml";

void CopyRows(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height, int32_t stride) {
  if (source == destination) return;
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(destination + static_cast<size_t>(y) * stride, source + static_cast<size_t>(y) * stride, rowBytes);
  }
}

// The part of `rect` inside an image of `size`.
cv::Rect Clip(const cv::Rect& rect, const cv::Size& size) { return rect & cv::Rect(0, 0, size.width, size.height); }

}  // namespace

FaceFocusRenderer::FaceFocusRenderer(std::string cascadePath) : cascadePath_(std::move(cascadePath)) {}

std::string FaceFocusRenderer::FindCascade() {
  // The copy installed with the library first (on Windows: beside the component's DLL), then
  // the system's.
  if (std::string installed = InstalledDataFile(kCascadeName); !installed.empty()) return installed;
  const char* directories[] = {KVX_OPENCV_DATA_DIR, "/usr/share/opencv4/haarcascades",
                               "/usr/local/share/opencv4/haarcascades", "/usr/share/opencv/haarcascades",
                               "/usr/local/share/opencv/haarcascades"};
  for (const char* directory : directories) {
    std::string path = std::string(directory) + "/" + kCascadeName;
    if (std::ifstream(path).good()) return path;
  }
  return std::string();
}

bool FaceFocusRenderer::EnsureCascade() {
  if (state_ == CascadeState::kNotTried) {
    // Tried once: a missing cascade is not looked for again on every frame.
    state_ = CascadeState::kMissing;
    if (cascadePath_.empty()) cascadePath_ = FindCascade();
    if (!cascadePath_.empty() && cascade_.load(cascadePath_) && !cascade_.empty()) state_ = CascadeState::kLoaded;
  }
  return state_ == CascadeState::kLoaded;
}

void FaceFocusRenderer::Detect(const cv::Mat& frame) {
  const double scale = frame.cols > kDetectWidth ? static_cast<double>(kDetectWidth) / frame.cols : 1.0;
  const cv::Size smallSize(std::max(1, static_cast<int>(frame.cols * scale)), std::max(1, static_cast<int>(frame.rows * scale)));
  cv::resize(frame, small_, smallSize, 0, 0, cv::INTER_LINEAR);  // area averaging costs 40 times more here
  cv::cvtColor(small_, grey_, cv::COLOR_BGRA2GRAY);
  cv::flip(grey_, grey_, 0);  // stored bottom-up: the cascade wants the picture upright
  cv::equalizeHist(grey_, grey_);
  faces_.clear();
  cascade_.detectMultiScale(grey_, faces_, 1.2, 4, 0, cv::Size(24, 24));
  if (faces_.empty()) {
    tracker_.Update(false, FaceBox{});
    return;
  }
  const cv::Rect largest =
      *std::max_element(faces_.begin(), faces_.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
  const float back = static_cast<float>(1.0 / scale);
  tracker_.Update(true, FaceBox{largest.x * back, largest.y * back, largest.width * back, largest.height * back});
}

void FaceFocusRenderer::Draw(const cv::Mat& source, cv::Mat& destination) {
  const FaceBox& box = tracker_.Box();
  // The box counts rows from the picture's top; the frame stores its bottom row first.
  const int left = static_cast<int>(box.x);
  const int width = static_cast<int>(box.width);
  const int height = static_cast<int>(box.height);
  const int top = source.rows - (static_cast<int>(box.y) + height);
  const cv::Rect face = Clip(cv::Rect(left, top, width, height), source.size());
  const double keep = kDarkenPercent / 100.0;
  const cv::Scalar darken(keep, keep, keep, 1.0);
  // The four bands around the face are darkened from the source, the face itself copied.
  const cv::Rect bands[] = {
      cv::Rect(0, 0, source.cols, face.y),
      cv::Rect(0, face.y + face.height, source.cols, source.rows - face.y - face.height),
      cv::Rect(0, face.y, face.x, face.height),
      cv::Rect(face.x + face.width, face.y, source.cols - face.x - face.width, face.height)};
  for (const cv::Rect& band : bands) {
    const cv::Rect b = Clip(band, source.size());
    if (b.area() > 0) {
      cv::Mat target = destination(b);
      cv::multiply(source(b), darken, target);
    }
  }
  if (face.area() > 0) {
    if (source.data != destination.data) source(face).copyTo(destination(face));
    cv::rectangle(destination, face, cv::Scalar(255, 255, 255, 255), 2);
  }
}

bool FaceFocusRenderer::Render(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                               int32_t stride) {
  if (source == nullptr || destination == nullptr || width <= 0 || height <= 0) return false;
  if (static_cast<int64_t>(stride) < static_cast<int64_t>(width) * 4) return false;
  std::lock_guard<std::mutex> hold(lock_);
  try {
    if (!EnsureCascade()) {
      CopyRows(source, destination, width, height, stride);
      return false;
    }
    const cv::Mat in(height, width, CV_8UC4, const_cast<uint8_t*>(source), static_cast<size_t>(stride));
    cv::Mat out(height, width, CV_8UC4, destination, static_cast<size_t>(stride));
    if (frameCount_++ % kDetectEvery == 0) Detect(in);
    if (tracker_.HasFace()) {
      Draw(in, out);
    } else {
      CopyRows(source, destination, width, height, stride);
    }
    return true;
  } catch (...) {
    // An OpenCV error leaves the picture as it came.
    CopyRows(source, destination, width, height, stride);
    return false;
  }
}

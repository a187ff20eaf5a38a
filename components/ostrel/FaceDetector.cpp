#include "FaceDetector.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

FaceDetector::FaceDetector(cv::CascadeClassifier cascade, bool threaded) {
  {
    std::lock_guard<std::mutex> hold(cascadeLock_);
    cascade_ = std::move(cascade);
  }
  if (threaded) thread_ = std::thread([this] { Run(); });
}

FaceDetector::~FaceDetector() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

FaceDetector::Result FaceDetector::Find(const cv::Mat& grey, uint32_t frame) {
  std::lock_guard<std::mutex> hold(cascadeLock_);
  cv::equalizeHist(grey, equalised_);
  faces_.clear();
  // Faces from 32 pixels of the small picture (an eighth of its width) up: the smallest windows
  // are the most numerous, and a face in a webcam picture is larger.
  cascade_.detectMultiScale(equalised_, faces_, 1.1, 4, 0, cv::Size(32, 32));
  Result result;
  result.frame = frame;
  if (!faces_.empty()) {
    result.found = true;
    result.face = *std::max_element(faces_.begin(), faces_.end(),
                                    [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
  }
  return result;
}

FaceDetector::Result FaceDetector::Detect(const cv::Mat& grey, uint32_t frame) { return Find(grey, frame); }

void FaceDetector::Submit(const cv::Mat& grey, uint32_t frame) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    grey.copyTo(pending_);  // same size as the last one: the memory is reused
    pendingFrame_ = frame;
    hasPending_ = true;
  }
  wake_.notify_one();
}

bool FaceDetector::TakeResult(Result* result) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!hasResult_) return false;
  *result = result_;
  hasResult_ = false;
  return true;
}

void FaceDetector::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    wake_.wait(hold, [this] { return stop_ || hasPending_; });
    if (stop_) return;
    std::swap(working_, pending_);
    const uint32_t frame = pendingFrame_;
    hasPending_ = false;
    hold.unlock();
    Result found;
    try {
      found = Find(working_, frame);
    } catch (...) {
      found = Result{frame, false, cv::Rect()};  // an OpenCV error counts as no face
    }
    hold.lock();
    result_ = found;
    hasResult_ = true;
  }
}

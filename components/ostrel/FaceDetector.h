// Finds the largest face in a small upright grey picture with OpenCV's Haar cascade, either on
// the caller's thread (Detect) or on a thread of its own (Submit / TakeResult) that is fed the
// newest picture and never makes the caller wait: a picture handed over while the thread is busy
// replaces the one still pending.
// Threads: constructed and destroyed by the renderer's owner; Detect, Submit and TakeResult are
// called by one thread at a time (the renderer holds its lock). The detector thread touches only
// the pending and working pictures and the result, under `lock_`. The cascade and its working
// memory are used under `cascadeLock_`, so that Detect may also run while the thread exists (it
// waits for the thread's detection in progress, if any). The destructor stops and joins it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>
#include <thread>
#include <vector>

#include "platform/ThreadAnnotations.h"

class FaceDetector {
 public:
  struct Result {
    uint32_t frame = 0;  // the number the picture was submitted with
    bool found = false;
    cv::Rect face;  // pixels of the small picture, rows from the top
  };

  // Takes the loaded cascade over. `threaded` starts the detector thread.
  FaceDetector(cv::CascadeClassifier cascade, bool threaded);
  ~FaceDetector();
  FaceDetector(const FaceDetector&) = delete;
  FaceDetector& operator=(const FaceDetector&) = delete;

  bool Threaded() const { return thread_.joinable(); }

  // Detects now, on the calling thread.
  Result Detect(const cv::Mat& grey, uint32_t frame);
  // Hands `grey` to the detector thread (copied; the caller's picture is free at return).
  void Submit(const cv::Mat& grey, uint32_t frame);
  // The newest result the thread made since the last call, if any.
  bool TakeResult(Result* result);

 private:
  void Run();
  Result Find(const cv::Mat& grey, uint32_t frame);

  std::mutex cascadeLock_;
  cv::CascadeClassifier cascade_ KVX_GUARDED_BY(cascadeLock_);
  std::vector<cv::Rect> faces_ KVX_GUARDED_BY(cascadeLock_);
  cv::Mat equalised_ KVX_GUARDED_BY(cascadeLock_);

  std::mutex lock_;
  std::condition_variable wake_;
  cv::Mat pending_ KVX_GUARDED_BY(lock_);
  uint32_t pendingFrame_ KVX_GUARDED_BY(lock_) = 0;
  bool hasPending_ KVX_GUARDED_BY(lock_) = false;
  bool stop_ KVX_GUARDED_BY(lock_) = false;
  Result result_ KVX_GUARDED_BY(lock_);
  bool hasResult_ KVX_GUARDED_BY(lock_) = false;
  cv::Mat working_;  // the detector thread's own
  std::thread thread_;
};

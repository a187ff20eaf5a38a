// Finds the largest face in a small upright grey picture with OpenCV's Haar cascade, either on
// the caller's thread (Detect) or on a thread of its own (Submit / TakeResult) that is fed the
// newest picture and never makes the caller wait: a picture handed over while the thread is busy
// replaces the one still pending. A search looks at the whole picture for faces from kMinFace
// up; a check looks only around a face already followed, at sizes near its own, which costs a
// fraction of a search.
// Threads: constructed and destroyed by the renderer's owner; Detect, Submit and TakeResult are
// called by one thread at a time (the renderer holds its lock). The detector thread touches only
// the pending and working pictures and the result, under `lock_`. The cascade and its working
// memory are used under `cascadeLock_`, so that Detect may also run while the thread exists (it
// waits for the thread's detection in progress, if any). The destructor stops and joins it.
// The counters are atomic, read anywhere.
#pragma once

#include <atomic>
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
  static constexpr int kMinFace = 32;  // pixels of the small picture a searched face has at least

  // Where to look: the whole picture (an empty area) for faces from kMinFace up, or an area of
  // it for faces between minFace and maxFace.
  struct Area {
    cv::Rect rect;
    cv::Size minFace;
    cv::Size maxFace;
    bool Whole() const { return rect.empty(); }
  };

  struct Result {
    uint32_t frame = 0;  // the number the picture was submitted with
    bool found = false;
    bool whole = true;  // a search of the whole picture, not a check of an area
    cv::Rect face;      // pixels of the small picture, rows from the top
  };

  // Takes the loaded cascade over. `threaded` starts the detector thread.
  FaceDetector(cv::CascadeClassifier cascade, bool threaded);
  ~FaceDetector();
  FaceDetector(const FaceDetector&) = delete;
  FaceDetector& operator=(const FaceDetector&) = delete;

  bool Threaded() const { return thread_.joinable(); }

  // Detects now, on the calling thread.
  Result Detect(const cv::Mat& grey, uint32_t frame, const Area& area = Area{});
  // Hands `grey` (only the area of it looked at) to the detector thread, copied: the caller's
  // picture is free at return.
  void Submit(const cv::Mat& grey, uint32_t frame, const Area& area = Area{});
  // The newest result the thread made since the last call, if any.
  bool TakeResult(Result* result);

  // Detections run so far, and the CPU time they took on whichever thread ran them.
  uint64_t Detections() const { return detections_.load(std::memory_order_relaxed); }
  double DetectionCpuMs() const { return cpuNs_.load(std::memory_order_relaxed) * 1e-6; }

 private:
  // A picture to look at: the area's pixels, where they lie in the whole picture, the sizes.
  struct Work {
    cv::Mat storage;  // a whole picture's size, kept: the pictures of areas are views of it
    cv::Mat picture;
    cv::Point offset;
    Area area;
    uint32_t frame = 0;
  };

  void Run();
  Result Find(const cv::Mat& picture, const cv::Point& offset, const Area& area, uint32_t frame);
  // The part of `grey` an area looks at (all of it for a search), clipped to it.
  static cv::Rect Clipped(const cv::Mat& grey, const Area& area);

  std::mutex cascadeLock_;
  cv::CascadeClassifier cascade_ KVX_GUARDED_BY(cascadeLock_);
  std::vector<cv::Rect> faces_ KVX_GUARDED_BY(cascadeLock_);
  cv::Mat equalised_ KVX_GUARDED_BY(cascadeLock_);
  std::atomic<uint64_t> detections_{0};
  std::atomic<uint64_t> cpuNs_{0};

  std::mutex lock_;
  std::condition_variable wake_;
  Work pending_ KVX_GUARDED_BY(lock_);
  bool hasPending_ KVX_GUARDED_BY(lock_) = false;
  bool stop_ KVX_GUARDED_BY(lock_) = false;
  Result result_ KVX_GUARDED_BY(lock_);
  bool hasResult_ KVX_GUARDED_BY(lock_) = false;
  Work working_;  // the detector thread's own
  std::thread thread_;
};

/*
 * Runs an OpenCV cascade over grey pictures and reports the largest face; Find is the one path to
 * the cascade for both the calling thread and the worker. Submit fills a single pending slot, Run
 * swaps it out and detects with lock_ released, and TakeResult empties a single result slot. Newer
 * results overwrite unread ones, so an answer is matched to its picture by frame number.
 */
#include "FaceDetector.h"

#include <time.h>
#ifndef _WIN32
#include <pthread.h>
#endif

#include <algorithm>
#include <opencv2/imgproc.hpp>

#ifdef _WIN32
#include "platform/Win32Headers.h"
#endif

namespace {

// CPU time of the calling thread, in nanoseconds.
uint64_t ThreadCpuNs() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  const auto ticks = [](const FILETIME& t) { return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; };
  return (ticks(kernel) + ticks(user)) * 100;  // 100 ns units
#else
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
#endif
}

}  // namespace

FaceDetector::FaceDetector(cv::CascadeClassifier cascade, bool threaded) {
  {
    std::lock_guard<std::mutex> hold(cascadeLock_);
    cascade_ = std::move(cascade);
  }
  // Started last, once the cascade is in place, since Run may use it at once.
  if (threaded) thread_ = std::thread([this] { Run(); });
}

FaceDetector::~FaceDetector() {
  if (!thread_.joinable()) return;
  {
    // Setting stop_ under lock_ keeps the worker from missing the wake between testing its
    // condition and going to sleep. A picture still pending is dropped; a detection in progress
    // finishes before join returns.
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

cv::Rect FaceDetector::Clipped(const cv::Mat& grey, const Area& area) {
  const cv::Rect whole(0, 0, grey.cols, grey.rows);
  return area.Whole() ? whole : (area.rect & whole);
}

FaceDetector::Result FaceDetector::Find(const cv::Mat& picture, const cv::Point& offset, const Area& area,
                                        uint32_t frame) {
  const uint64_t start = ThreadCpuNs();
  std::lock_guard<std::mutex> hold(cascadeLock_);
  Result result;
  result.frame = frame;
  result.whole = area.Whole();
  faces_.clear();
  const cv::Size minFace = area.Whole() ? cv::Size(kMinFace, kMinFace) : area.minFace;
  const cv::Size maxFace = area.Whole() ? cv::Size() : area.maxFace;
  // A picture smaller than the smallest face sought skips the cascade, yet still counts as a
  // detection and reports no face.
  if (picture.cols >= minFace.width && picture.rows >= minFace.height) {
    cv::equalizeHist(picture, equalised_);
    // The smallest windows are the most numerous: faces from kMinFace pixels of the small picture
    // (an eighth of its width) up, a face in a webcam picture being larger.
    cascade_.detectMultiScale(equalised_, faces_, 1.1, 4, 0, minFace, maxFace);
  }
  if (!faces_.empty()) {
    result.found = true;
    result.face = *std::max_element(faces_.begin(), faces_.end(),
                                    [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
    // Back to whole-picture coordinates: a face at (5, 7) in an area whose clipped corner is (40,
    // 20) lies at (45, 27).
    result.face += offset;
  }
  detections_.fetch_add(1, std::memory_order_relaxed);
  cpuNs_.fetch_add(ThreadCpuNs() - start, std::memory_order_relaxed);
  return result;
}

FaceDetector::Result FaceDetector::Detect(const cv::Mat& grey, uint32_t frame, const Area& area) {
  const cv::Rect part = Clipped(grey, area);
  return Find(grey(part), part.tl(), area, frame);
}

void FaceDetector::Submit(const cv::Mat& grey, uint32_t frame, const Area& area) {
  const cv::Rect part = Clipped(grey, area);
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Areas of every size are copied into memory of the whole picture's size, made once.
    pending_.storage.create(grey.size(), grey.type());
    // A view of exactly the clipped size, so the copy below writes into storage instead of
    // allocating.
    pending_.picture = pending_.storage(cv::Rect(0, 0, part.width, part.height));
    grey(part).copyTo(pending_.picture);
    pending_.offset = part.tl();
    pending_.area = area;
    pending_.frame = frame;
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
#ifndef _WIN32
  pthread_setname_np(pthread_self(), "ostrel-detect");  // the name measurements count it by
#endif
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    wake_.wait(hold, [this] { return stop_ || hasPending_; });
    if (stop_) return;
    // Swapping exchanges the buffers without copying pixels and leaves Submit one to fill while
    // the worker reads working_ without lock_.
    std::swap(working_, pending_);
    hasPending_ = false;
    hold.unlock();
    Result found;
    // An exception leaving the thread's function would end the process.
    try {
      found = Find(working_.picture, working_.offset, working_.area, working_.frame);
    } catch (...) {
      // An OpenCV error counts as no face.
      found = Result{working_.frame, false, working_.area.Whole(), cv::Rect()};
    }
    hold.lock();
    result_ = found;
    hasResult_ = true;
  }
}

// Draws the face-tracking focus: finds the face with OpenCV's Haar cascade on a small grey copy
// of the frame, follows it between detections with optical flow (FaceFlow), keeps it steady with
// a FaceTracker, and writes the frame with the area around the face darkened and a thin frame
// drawn round it. Frames are 4 bytes a pixel and, as everywhere in the system, stored bottom-up;
// the destination keeps the source's layout.
//
// The detector runs only when the followed box needs it. Without a face it searches the whole
// picture every kSearchEvery frames. A followed face is checked (the detector looks only around
// the box, at sizes near its own) every kCheckEvery frames, and at once when the flow's points
// start to slip off it; the whole picture is searched again at once when the flow loses the box,
// the picture changes at a cut or a look finds no face, and every kRescanEvery frames for a
// larger face that came in. Between looks the flow alone carries the box. The detector runs
// inline, on the calling thread (deterministic, for tests), or on a detector thread of its own
// that is handed the newest frame and never makes the caller wait; a detection made on an older
// frame is carried to the current one by the motion the flow measured since.
//
// Frames that come after a rest (kRestMs or more after the one before: a paused clip or a still
// picture drawn again because a setting changed, face focus just turned on) may be the last for
// a while, and what was tracked before belongs to another picture (another zoom, a moment long
// gone). Such a frame, and the one right after it, start afresh: the tracking is forgotten and
// the face is detected on the frame itself, on the calling thread, so that the box drawn is the
// face's and stays right however long no other frame comes.
//
// Threads: any thread calls Render; it holds the renderer's lock, so calls are serialised. The
// detector thread (FaceDetector) lives from the first frame with a cascade to the renderer's
// destruction. The working images are kept between calls and only grow, so steady frames reuse
// them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>

#include "FaceDetector.h"
#include "FaceFlow.h"
#include "FaceTracker.h"
#include "platform/ThreadAnnotations.h"

class FaceFocusRenderer {
 public:
  enum class DetectionMode { kInline, kThread };

  static constexpr int32_t kDetectWidth = 240;  // frames are shrunk to at most this width
  static constexpr int32_t kCheckEvery = 6;     // frames between checks of a followed face
  static constexpr int32_t kSearchEvery = 4;    // frames between searches without one
  static constexpr int32_t kRescanEvery = 90;   // frames between searches while one is followed
  static constexpr float kSlipShare = 0.6f;     // followed points kept below this: a check soon
  static constexpr int32_t kSlipEvery = 4;      // frames between checks while they slip
  static constexpr double kCutDifference = 40;  // mean grey levels two frames differ by at a cut
  // A detection's share in the box: most of the way, since the flow has already carried the box
  // since the last look and the detection corrects what it drifted by.
  static constexpr float kDetectionShare = 0.9f;
  static constexpr int kDarkenPercent = 60;  // brightness kept outside the face
  static constexpr uint32_t kRestMs = 250;   // a gap between frames after which nothing carries over

  // `cascadePath` empty: the cascade is looked for in the usual places at the first frame.
  explicit FaceFocusRenderer(std::string cascadePath = std::string(),
                             DetectionMode mode = DetectionMode::kInline);
  ~FaceFocusRenderer();

  // True with the focus drawn; false when the frame cannot be read or the cascade cannot be
  // loaded, in which case a readable frame is copied unchanged.
  bool Render(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height, int32_t stride);

  // Tests and measurements: the tracking state, and whether the cascade is loaded.
  FaceTracker& Tracker() { return tracker_; }
  bool CascadeLoaded() const { return state_ == CascadeState::kLoaded; }
  // Measurements: the detections run so far and their CPU time (on the detector's thread).
  uint64_t Detections();
  double DetectionCpuMs();

  // The first of the known cascade locations that holds the frontal face cascade, or empty.
  static std::string FindCascade();

 private:
  enum class CascadeState { kNotTried, kLoaded, kMissing };

  // The steps of Render, under lock_.
  bool EnsureCascade() KVX_REQUIRES(lock_);
  void Shrink(const cv::Mat& frame) KVX_REQUIRES(lock_);
  void Follow() KVX_REQUIRES(lock_);
  // What this frame asks of the detector, by the rules above.
  enum class Look { kNone, kCheck, kSearch };
  Look LookNeeded() KVX_REQUIRES(lock_);
  FaceDetector::Area CheckArea() KVX_REQUIRES(lock_);
  void Detect() KVX_REQUIRES(lock_);
  void TakeDetection(const FaceDetector::Result& result) KVX_REQUIRES(lock_);
  // True when this frame comes after a rest, or right after one that did (TickCount).
  bool AfterRest() KVX_REQUIRES(lock_);
  void StartAfresh() KVX_REQUIRES(lock_);
  void Draw(const cv::Mat& source, cv::Mat& destination) KVX_REQUIRES(lock_);

  std::mutex lock_;
  std::string cascadePath_;
  DetectionMode mode_;
  CascadeState state_ = CascadeState::kNotTried;
  std::unique_ptr<FaceDetector> detector_ KVX_GUARDED_BY(lock_);
  FaceTracker tracker_;
  FaceFlow flow_ KVX_GUARDED_BY(lock_);
  uint32_t frameCount_ KVX_GUARDED_BY(lock_) = 0;
  // What the frame showed the flow, and when the detector last looked.
  bool lostBox_ KVX_GUARDED_BY(lock_) = false;   // the flow could not follow the held box
  bool slipping_ KVX_GUARDED_BY(lock_) = false;  // it followed, but few of its points held
  bool cut_ KVX_GUARDED_BY(lock_) = false;
  bool doubt_ KVX_GUARDED_BY(lock_) = false;  // the box needs a search: lost, cut, or not found
  uint32_t lastLook_ KVX_GUARDED_BY(lock_) = 0;
  uint32_t lastSearch_ KVX_GUARDED_BY(lock_) = 0;
  bool looked_ KVX_GUARDED_BY(lock_) = false;        // any look made yet
  bool awaiting_ KVX_GUARDED_BY(lock_) = false;      // a look handed to the thread is not answered yet
  uint32_t awaitedFrame_ KVX_GUARDED_BY(lock_) = 0;  // the frame of the newest look handed over
  bool seenFrame_ KVX_GUARDED_BY(lock_) = false;
  uint32_t lastFrameTick_ KVX_GUARDED_BY(lock_) = 0;
  bool lastGapLong_ KVX_GUARDED_BY(lock_) = false;
  uint32_t freshFrame_ KVX_GUARDED_BY(lock_) = 0;  // the frame tracking last started afresh on
  float scale_ KVX_GUARDED_BY(lock_) = 1.0f;       // small picture pixels per frame pixel
  cv::Mat small_ KVX_GUARDED_BY(lock_);            // the frame shrunk, 4 channels
  cv::Mat grey_ KVX_GUARDED_BY(lock_);             // the shrunk frame in grey, picture rows from the top
  // The box (small-picture pixels) of each recent frame handed to the detector, so that a
  // detection made on it is carried to the current frame by what the box did since.
  struct Submission {
    uint32_t frame = 0;
    bool hasFace = false;
    cv::Rect2f box;
  };
  static constexpr size_t kSubmissions = 64;
  std::array<Submission, kSubmissions> submissions_ KVX_GUARDED_BY(lock_){};
};

// A detection made on an older frame, where the followed box was `then`, carried to the frame
// where it is now `now`: shifted by the move of the box's centre and scaled by its change of size.
cv::Rect2f CarryDetection(const cv::Rect2f& detected, const cv::Rect2f& then, const cv::Rect2f& now);

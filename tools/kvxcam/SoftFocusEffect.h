// A soft-focus background: everything but the face is blurred, as a video call hides the room
// behind the speaker. The face is found with OpenCV's Haar cascade (from opencv-data) on a
// small grey copy of the picture, at the scale and with the settings the library's face
// tracking uses (a coarser copy misses most faces a webcam shows, and the centre, kept sharp
// while no face is known, then sits beside the face), on a thread of the effect's own, so a detection
// (several milliseconds) never holds up the library's worker: Process hands its newest small copy over
// whenever the finder is idle (copies made while it is busy are dropped, never queued) and
// draws with the newest face found. The blur is OpenCV's Gaussian on a quarter-size copy scaled
// back up; the face is blended in sharp with a soft edge. Until a face is found, and for a
// while after it is lost, the centre of the picture (where a speaker sits) stays sharp.
// Its flags ask for the digital zoom first, so the face is looked for in the zoomed picture.
// Threads: Process runs on the library's worker, Restart on the worker or on a host thread;
// the finder runs on its own thread, started at the first frame and joined by the destructor.
// mutex_ guards the hand-over slot and the face; the working images are the worker's alone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <opencv2/core.hpp>
#include <optional>
#include <thread>

#include "tools/kvxcam/KvxHostApi.h"

class SoftFocusEffect final : public EffectObject {
 public:
  // The face in a picture, as fractions of its width and height, rows from the top.
  struct FaceArea {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
  };
  // Finds the largest face in a grey picture (rows from the top), or nothing.
  using FaceFinder = std::function<std::optional<cv::Rect>(const cv::Mat& grey)>;

  static constexpr int kFinderWidth = 240;                     // the grey copy's width
  static constexpr std::chrono::milliseconds kHoldTime{1500};  // a lost face stays sharp this long
  static constexpr FaceArea kCentre{0.36f, 0.22f, 0.28f, 0.42f};

  // `finder` empty: OpenCV's frontal face cascade.
  explicit SoftFocusEffect(FaceFinder finder = {});
  ~SoftFocusEffect();
  SoftFocusEffect(const SoftFocusEffect&) = delete;
  SoftFocusEffect& operator=(const SoftFocusEffect&) = delete;

  int32_t GetFlags() override { return kEffectZoomFirst; }
  int32_t Restart() override;  // forgets the face
  int32_t Process(int32_t reserved, int32_t* flags, EffectFrameSet* set) override;

  // The area kept sharp in the next frame.
  FaceArea SharpArea();
  // Tests: waits up to `ms` until the finder has looked at `count` pictures in all.
  bool WaitForFindingsForTest(uint64_t count, int ms);

 private:
  void OfferToFinder(const cv::Mat& stored, bool bottomUp);
  void FinderLoop();
  void Blur(const cv::Mat& source, cv::Mat& destination);
  void BlendSharp(const cv::Mat& source, cv::Mat& destination, const cv::Rect& box);

  FaceFinder finder_;
  std::thread finderThread_;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool jobReady_ = false;
  bool finderBusy_ = false;
  cv::Mat job_;                   // the grey copy handed over
  std::optional<FaceArea> face_;  // smoothed
  std::chrono::steady_clock::time_point lastSeen_{};
  uint64_t findings_ = 0;

  // The worker's working images, kept between frames so steady frames allocate nothing.
  cv::Mat small_;
  cv::Mat grey_;
  cv::Mat blurSmall_;
  cv::Mat mask_;
  cv::Mat inverseMask_;
  cv::Mat blended_;
  cv::Rect maskBox_;
};

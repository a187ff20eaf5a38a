// The background behind a person blurred or replaced by a picture, from a person-segmentation
// model. The model runs on a thread of the effect's own (several milliseconds a mask), so the
// library's worker never waits on it: Process hands the newest frame, shrunk to the model's size,
// to the segmenter whenever it is idle (frames that come while it is busy are not queued), and
// composes each frame with the newest mask, steadied over time (TemporalMask.h). Before the
// first mask the picture passes unchanged. A still picture (a picture source, a paused clip) is
// drawn only when an effect asks: from a frame that differs from the one offered before, the
// effect asks to be drawn again until kSettleMasks masks have been applied since.
// Its flags ask for the digital zoom first, so the person is found in the picture the camera
// shows.
// Threads: Process runs on the library's worker; Use, Restart and the queries on any thread.
// mutex_ guards the settings, the hand-over slots and the counters; the worker's mask and
// working images are the worker's alone, the segmenter's steady mask the segmenter thread's.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>
#include <thread>

#include "tools/kvxcam/BackgroundCompositor.h"
#include "tools/kvxcam/KvxHostApi.h"
#include "tools/kvxcam/PersonSegmenter.h"

enum class BackgroundMode { kNone, kBlur, kPicture };

class BackgroundEffect final : public EffectObject {
 public:
  static constexpr uint64_t kSettleMasks = 4;

  BackgroundEffect() = default;
  ~BackgroundEffect();  // joins the segmenter thread
  BackgroundEffect(const BackgroundEffect&) = delete;
  BackgroundEffect& operator=(const BackgroundEffect&) = delete;

  // What the next frames show: `segmenter` finds the person (shared with whoever made it; the
  // thread holds it while it runs), `strength` the blur (BackgroundCompositor's range), `picture`
  // (CV_8UC4, rows from the top) the replacement. kNone passes frames through.
  void Use(BackgroundMode mode, std::shared_ptr<PersonSegmenter> segmenter, int32_t strength,
           std::shared_ptr<const cv::Mat> picture);

  int32_t GetFlags() override { return kEffectZoomFirst; }
  int32_t Restart() override;  // forgets the mask (another scene comes)
  int32_t Process(int32_t reserved, int32_t* flags, EffectFrameSet* set) override;

  // Masks the segmenter has made, and its failures, since the effect was made.
  uint64_t MasksMade();
  uint64_t Failures();
  // Tests: waits up to `ms` until the segmenter has looked at `count` frames in all.
  bool WaitForMasksForTest(uint64_t count, int ms);

 private:
  struct Settings {
    BackgroundMode mode = BackgroundMode::kNone;
    std::shared_ptr<PersonSegmenter> segmenter;
    int32_t strength = 50;
    std::shared_ptr<const cv::Mat> picture;
  };

  Settings TakeSettingsAndMask();  // on the worker, under mutex_
  void OfferFrame(const EffectImage& in, PersonSegmenter& segmenter);
  void SegmenterLoop();
  void Segment(PersonSegmenter& segmenter);  // on the segmenter thread, without mutex_

  std::mutex mutex_;
  std::condition_variable wake_;
  Settings settings_;
  std::thread thread_;
  bool stop_ = false;
  bool jobReady_ = false;
  bool busy_ = false;
  bool forgetSteady_ = false;  // the segmenter starts its steady mask afresh
  bool forgetMask_ = false;    // the worker drops its mask
  cv::Mat job_;                // the frame handed over (BGRA, the model's size)
  cv::Mat published_;          // the newest mask (CV_8UC1), swapped out by the worker
  uint64_t publishedVersion_ = 0;
  uint64_t looked_ = 0;
  uint64_t failures_ = 0;

  // The segmenter thread's.
  cv::Mat probability_;
  cv::Mat steady_;
  cv::Mat ready_;

  // The worker's.
  cv::Mat small_;
  cv::Mat mask_;
  uint64_t maskVersion_ = 0;
  uint64_t masksApplied_ = 0;  // since the frames last changed, or the effect restarted
  cv::Mat lastOffered_;        // the small frame offered before
  BackgroundCompositor compositor_;
};

/*
 * Each frame passes through two threads here. Process copies the settings and picks up the newest
 * mask under mutex_, offers a shrunken frame to SegmenterLoop, then composes with the mask it
 * already holds, so the mask drawn was made from an earlier frame. Images change threads by swaps
 * under mutex_: small_ with job_ on the way out, ready_ with published_ and then published_ with
 * mask_ on the way back. busy_ stays set from the hand-over to the result and keeps job_ untouched
 * while the segmenter reads it.
 */
#include "tools/kvxcam/BackgroundEffect.h"

#include <libyuv.h>

#include <algorithm>
#include <chrono>

#include "tools/kvxcam/TemporalMask.h"

// stop_ is set under mutex_ so the loop cannot test its condition and fall asleep between the
// store and the notify. The thread starts with the first frame offered, hence the joinable test. A
// mask in progress is finished before the join returns.
BackgroundEffect::~BackgroundEffect() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundEffect::Use(BackgroundMode mode, std::shared_ptr<PersonSegmenter> segmenter, int32_t strength,
                           std::shared_ptr<const cv::Mat> picture) {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_ = Settings{mode, std::move(segmenter), strength, std::move(picture)};
}

// Only flags are raised for mask_ and steady_, because other threads use them without the lock;
// each owner drops its own image on its next turn.
int32_t BackgroundEffect::Restart() {
  std::lock_guard<std::mutex> lock(mutex_);
  forgetSteady_ = true;
  forgetMask_ = true;
  published_.release();
  return 0;
}

uint64_t BackgroundEffect::MasksMade() {
  std::lock_guard<std::mutex> lock(mutex_);
  return publishedVersion_;
}

uint64_t BackgroundEffect::Failures() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failures_;
}

bool BackgroundEffect::WaitForMasksForTest(uint64_t count, int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return looked_ >= count; });
}

BackgroundEffect::Settings BackgroundEffect::TakeSettingsAndMask() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (forgetMask_) {
    forgetMask_ = false;
    mask_.release();
    masksApplied_ = 0;
  }
  // After the swap published_ holds the old mask and is usually not empty, so the version test is
  // what stops that mask being taken back on the next frame.
  if (!published_.empty() && publishedVersion_ != maskVersion_) {
    std::swap(mask_, published_);  // the old mask's memory goes back to the segmenter
    maskVersion_ = publishedVersion_;
    ++masksApplied_;
  }
  return settings_;  // copies of the shared pointers: no allocation
}

void BackgroundEffect::OfferFrame(const EffectImage& in, PersonSegmenter& segmenter) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (busy_) return;  // the segmenter is still on an older frame: this one is not offered
    if (!thread_.joinable()) thread_ = std::thread([this] { SegmenterLoop(); });
  }
  const cv::Size size = segmenter.InputSize(static_cast<double>(in.width) / in.height);
  small_.create(size, CV_8UC4);
  libyuv::ARGBScale(in.Row(0), in.RowStep(), in.width, in.height, small_.data, static_cast<int>(small_.step),
                    size.width, size.height, libyuv::kFilterBox);
  // Another picture than the one offered before (more than one level on average): the mask has
  // to settle on it again.
  if (lastOffered_.size() != small_.size() ||
      cv::norm(small_, lastOffered_, cv::NORM_L1) > static_cast<double>(small_.total()) * 4) {
    // For a small frame of 256 x 144 the summed difference must exceed 36,864 * 4 = 147,456.
    masksApplied_ = 0;
  }
  small_.copyTo(lastOffered_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(job_, small_);  // the segmenter is idle, so neither picture is in use
    jobReady_ = true;
    busy_ = true;
  }
  wake_.notify_all();
}

void BackgroundEffect::Segment(PersonSegmenter& segmenter) {
  bool made = false;
  try {
    made = segmenter.Segment(job_, probability_);
    if (made) {
      SmoothMaskInTime(probability_, steady_);
      steady_.convertTo(ready_, CV_8U, 255.0);
    }
  } catch (const cv::Exception&) {
    made = false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // A failed attempt also counts as looked at and clears busy_, so the next frame is offered;
  // published_ keeps what it held.
  ++looked_;
  busy_ = false;
  if (!made) {
    ++failures_;
    return;
  }
  std::swap(published_, ready_);
  ++publishedVersion_;
}

void BackgroundEffect::SegmenterLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || jobReady_; });
    if (stop_) return;
    jobReady_ = false;
    if (forgetSteady_) {
      forgetSteady_ = false;
      steady_.release();
    }
    std::shared_ptr<PersonSegmenter> segmenter = settings_.segmenter;
    lock.unlock();
    if (segmenter) {
      Segment(*segmenter);
    } else {
      // Without a segmenter the job is dropped, but busy_ must still be cleared or OfferFrame
      // would turn away every later frame.
      std::lock_guard<std::mutex> relock(mutex_);
      ++looked_;
      busy_ = false;
    }
    wake_.notify_all();
    lock.lock();
  }
}

int32_t BackgroundEffect::Process(int32_t, int32_t* flags, EffectFrameSet* set) {
  EffectImage in;
  EffectImage out;
  if (!ReadEffectFrameSet(set, &in, &out)) return 0;
  // The copy's shared pointers keep the segmenter and picture alive for this whole frame, even if
  // Use replaces them meanwhile.
  const Settings settings = TakeSettingsAndMask();
  const bool drawable =
      settings.mode != BackgroundMode::kNone && settings.segmenter &&
      (settings.mode == BackgroundMode::kBlur || (settings.picture && !settings.picture->empty()));
  if (!drawable || in.width != out.width || in.height != out.height) {
    // Nothing to draw with, or not a frame pair the library makes: passed through.
    return libyuv::ARGBCopy(in.Row(0), in.RowStep(), out.Row(0), out.RowStep(), std::min(in.width, out.width),
                            std::min(in.height, out.height)) == 0;
  }
  try {
    // The offer comes before the settle test because it may set masksApplied_ back to 0.
    OfferFrame(in, *settings.segmenter);
    // A still picture is drawn again until the mask has settled on it.
    if (flags != nullptr && masksApplied_ < kSettleMasks) *flags |= kRedrawAgain;
    if (mask_.empty()) {
      return libyuv::ARGBCopy(in.Row(0), in.RowStep(), out.Row(0), out.RowStep(), in.width, in.height) == 0;
    }
    if (settings.mode == BackgroundMode::kBlur) {
      compositor_.Blur(in, out, mask_, maskVersion_, settings.strength);
    } else {
      compositor_.Replace(in, out, mask_, maskVersion_, *settings.picture);
    }
    return 1;
  } catch (const cv::Exception&) {
    return 0;
  }
}

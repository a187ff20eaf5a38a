// An animated effect: the picture sways in a horizontal wave that travels down it. It asks the
// library to draw the frame again after each one (bit 0 of the flags), so a still picture, the
// logo or a paused clip keeps moving; while a source plays, its frames are drawn anyway. The
// wave follows the clock rather than the frame count, so it moves at the same speed at any
// frame rate. Restart (a new source, a new selection) starts the wave over.
// Thread: Process and Restart run on the library's worker; the start time is atomic because the
// library may restart the effect from the host's thread when a source is selected.
#pragma once

#include <atomic>
#include <cstdint>

#include "tools/kvxcam/KvxHostApi.h"

class WaveEffect final : public EffectObject {
 public:
  static constexpr double kPeriodSeconds = 2.0;  // one swing
  static constexpr int32_t kWavesPerPicture = 2;
  static constexpr int32_t kAmplitudeDivisor = 24;  // the largest shift: width / 24

  WaveEffect();
  ~WaveEffect() = default;

  int32_t Restart() override;
  int32_t Process(int32_t reserved, int32_t* flags, EffectFrameSet* set) override;

  // Tests: the wave at a given time since the start instead of the clock's.
  void FixTimeForTest(double seconds) { fixedSeconds_ = seconds; }

 private:
  double SecondsSinceStart() const;

  std::atomic<int64_t> startNs_;
  double fixedSeconds_ = -1.0;
};

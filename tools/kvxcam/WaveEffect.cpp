/*
 * Shifts each row sideways by a sine of the time since the start and of the row's place in the
 * picture. Restart only moves the start time, which the next Process reads.
 */
#include "tools/kvxcam/WaveEffect.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>

#include "tools/kvxcam/EffectImage.h"

namespace {

// The steady clock does not jump when the system time is set, so neither does the wave.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

WaveEffect::WaveEffect() : startNs_(NowNs()) {}

int32_t WaveEffect::Restart() {
  startNs_.store(NowNs(), std::memory_order_relaxed);
  return 0;
}

double WaveEffect::SecondsSinceStart() const {
  // Zero or more is a fixed test time; the default of -1 means the clock.
  if (fixedSeconds_ >= 0.0) return fixedSeconds_;
  return static_cast<double>(NowNs() - startNs_.load(std::memory_order_relaxed)) / 1e9;
}

int32_t WaveEffect::Process(int32_t, int32_t* flags, EffectFrameSet* set) {
  EffectImage in;
  EffectImage out;
  if (!ReadEffectFrameSet(set, &in, &out)) return 0;
  const int32_t width = std::min(in.width, out.width);
  const int32_t height = std::min(in.height, out.height);
  const double amplitude = std::max(1, width / kAmplitudeDivisor);
  const double phase = 2.0 * std::numbers::pi * SecondsSinceStart() / kPeriodSeconds;
  const double perRow = 2.0 * std::numbers::pi * kWavesPerPicture / height;
  for (int32_t y = 0; y < height; ++y) {
    // Each row moves sideways as a whole, wrapping round, so nothing of the picture is lost.
    int32_t shift = static_cast<int32_t>(std::lround(amplitude * std::sin(phase + perRow * y)));
    // Brings a negative shift into 0 to width - 1: at width 640, -26 becomes 614. The row's first
    // 26 pixels then go to column 614 and the other 614 to column 0.
    shift = ((shift % width) + width) % width;
    const uint8_t* src = in.Row(y);
    uint8_t* dst = out.Row(y);
    std::memcpy(dst + static_cast<size_t>(shift) * 4, src, static_cast<size_t>(width - shift) * 4);
    std::memcpy(dst, src + static_cast<size_t>(width - shift) * 4, static_cast<size_t>(shift) * 4);
  }
  // Added with OR, so bits already set in the flags stay.
  if (flags != nullptr) *flags |= kRedrawAgain;
  return 1;
}

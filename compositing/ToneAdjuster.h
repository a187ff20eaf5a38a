// The brightness and contrast stage: keeps the host's two settings as offsets from the neutral
// 50 and as factors, and applies them through the tone engine (32-bit pixels).
// Threads: created and destroyed with the compositor on the host thread. Set runs on host
// threads under the compositor's settings lock; the compositor copies Values() under the same
// lock at the start of each frame and the worker applies that copy, so a frame never sees a
// half-written pair.
#pragma once

#include <cstdint>

#include "compositing/EffectObject.h"
#include "platform/Result.h"

class ToneEngine;

// One consistent set of the adjuster's values.
struct ToneValues {
  int32_t brightnessOffset = 0;  // setting - 50, -49..49
  int32_t contrastOffset = 0;
  double brightness = 0.0;  // offset / 50, -0.98..0.98
  double contrast = 0.0;
};

class ToneAdjuster {
 public:
  explicit ToneAdjuster(int32_t* status);
  ~ToneAdjuster();
  ToneAdjuster(const ToneAdjuster&) = delete;
  ToneAdjuster& operator=(const ToneAdjuster&) = delete;

  // Settings in 1..99 (50 neutral) after clamping as unsigned values: 0 becomes 1, 100 and
  // above (every negative int32 among them) become 99. 1 when either differs from 50.
  int32_t Set(uint32_t brightnessSetting, uint32_t contrastSetting);
  // From the input image to the output image, each walked with its own stride; 1 when the tone engine
  // converted it, 0 when the values are neutral or the images cannot take it.
  [[nodiscard]] int32_t Apply(const EffectFrameSet* set);
  [[nodiscard]] int32_t Apply(const EffectFrameSet* set, const ToneValues& values);
  ToneValues Values() const;

  ToneEngine* engine = nullptr;  // owned
  int32_t brightnessOffset = 0;
  int32_t contrastOffset = 0;
  double brightness = 0.0;
  double contrast = 0.0;
};

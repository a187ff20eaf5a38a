// The face-tracking focus stage: hands one image pair to the focus renderer (MDShowFocus).
// Threads: created and destroyed with the compositor; Apply runs on the worker inside
// ProcessFrame. It has no state of its own (the renderer keeps the tracking state).
#pragma once

#include <cstdint>

#include "compositing/EffectObject.h"
#include "platform/Result.h"

class FaceFocusFilter {
 public:
  explicit FaceFocusFilter(int32_t* status);
  virtual ~FaceFocusFilter();                // slot 0
  virtual int32_t SetOption(int32_t value);  // slot 1: returns 1
  virtual int32_t QueryOption();             // slot 2: returns 0
  // Slot 3: the input image with the focus drawn into it, written to the output image in the
  // input's layout; 1 when the renderer reported success, else 0.
  [[nodiscard]] virtual int32_t Apply(const EffectFrameSet* set);
  virtual FaceFocusFilter* Self(int32_t value);  // slot 4: returns this
  virtual int32_t QueryState();                  // slot 5: returns 0
  virtual int32_t QueryMode();                   // slot 6: returns 0
};

// How a stage walks its output: with the input's stride (the focus renderer takes one), or
// with the output's own.
enum class StrideRule { kInputs, kEach };

// True when `set` names an input and an output image with pixels, a positive size, and an
// output that holds at least the input's rows and columns at the stride the stage writes it
// with (kInputs: the input's, which the output must then have), so that it stays inside it.
bool StagePairUsable(const EffectFrameSet* set, StrideRule rule = StrideRule::kInputs);

// The smallest effects: each reads the input picture and writes the output picture of the same
// size with one libyuv call. They show the least an effect must do: implement Process, fill
// nothing else. The library gives the input and the output at the same size unless an effect
// asks otherwise (see TilesEffect).
// Thread: Process runs on the library's worker; the objects hold no state.
#pragma once

#include "tools/kvxcam/KvxHostApi.h"

class SimpleEffect final : public EffectObject {
 public:
  enum class Kind { kMirror, kGray, kSepia };
  explicit SimpleEffect(Kind kind) : kind_(kind) {}
  ~SimpleEffect() = default;

  int32_t Process(int32_t reserved, int32_t* flags, EffectFrameSet* set) override;

 private:
  Kind kind_;
};

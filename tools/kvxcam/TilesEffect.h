// An effect that chooses its input size: the picture four times over in a 2 x 2 grid, as it
// is, mirrored, in grey and in sepia. Its flags say kEffectChoosesInputSize, so before each
// frame the library asks NegotiateFormat at what size it wants its input; it answers half the
// output's width and height, and the library scales the picture (and runs face focus, tone and
// enhancement) at that size before calling Process, which only copies and tints.
// Thread: every call runs on the library's worker; the object holds no state.
#pragma once

#include "tools/kvxcam/KvxHostApi.h"

class TilesEffect final : public EffectObject {
 public:
  TilesEffect() = default;
  ~TilesEffect() = default;

  int32_t GetFlags() override { return kEffectChoosesInputSize; }
  int32_t NegotiateFormat(EffectFormatRequest* request) override;
  int32_t Process(int32_t reserved, int32_t* flags, EffectFrameSet* set) override;
};

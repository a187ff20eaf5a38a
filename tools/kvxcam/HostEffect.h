// The one effect object kvxcam selects into the library, for its whole run. It hands every call
// on to the sample effect the user chose (with none chosen, it only looks: the frame passes as it
// comes and the library copies nothing for it), so
// that the effect can change while the camera runs without the library's selection dance, and
// it sees every frame the library composes: it counts them and notes their size (the status
// line's "frames delivered" and size), and tells an observer (the preview) that a frame is made.
// A background effect, when one is in use, draws first and the sample effect works on its
// result (a sepia picture with the room blurred behind the person, not a blurred sepia room):
// the frame goes through a picture of this object's own between the two.
// Threads: the EffectObject calls come from the library's worker (Restart, Detach also from a
// host thread under the library's effect lock); Use, the counters and the observer from any
// thread. mutex_ guards the chosen effect and every call into it; the counters are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "tools/kvxcam/KvxHostApi.h"

class HostEffect final : public EffectObject {
 public:
  HostEffect() = default;
  ~HostEffect() = default;

  // Makes `effect` (borrowed; null for none) the one that draws from the next frame on: the
  // old one is detached and the new one restarted, as the library does on a selection.
  void Use(EffectObject* effect);
  EffectObject* Current();
  // Makes `background` (borrowed; null for none) draw before the effect from the next frame on;
  // it is restarted when it starts. While it draws, the digital zoom comes first (the person is
  // found in the picture the camera shows), unless the effect chooses its input size.
  void UseBackground(EffectObject* background);

  // Called on the worker after each frame (under the lock: once this returns, the old observer
  // is never called again). It must be quick and must not call back into this object.
  void SetFrameObserver(std::function<void()> observer);

  uint64_t FramesMade() const { return frames_.load(std::memory_order_relaxed); }
  // The size of the last frame made, 0 x 0 before the first.
  void LastFrameSize(int32_t* width, int32_t* height) const;

  int32_t Detach() override;
  int32_t GetFlags() override;
  int32_t NegotiateFormat(EffectFormatRequest* request) override;
  int32_t Restart() override;
  int32_t Process(int32_t reserved, int32_t* flags, EffectFrameSet* set) override;
  int32_t GetCode() override;

 private:
  // The picture between the background and the effect, sized like the input.
  ImageDescriptor* Between(const ImageDescriptor& input, int32_t width, int32_t height);

  std::mutex mutex_;
  EffectObject* effect_ = nullptr;
  EffectObject* background_ = nullptr;
  std::vector<uint8_t> betweenPixels_;
  PixelHeader betweenHeader_{};
  ImageDescriptor between_{};
  std::function<void()> observer_;
  std::atomic<uint64_t> frames_{0};
  std::atomic<uint64_t> lastSize_{0};  // width << 32 | height
};

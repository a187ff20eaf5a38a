// The control page's live preview. After each frame the camera gets, the pump takes it with
// the library's snapshot export (a copy of the output frame under the library's output lock:
// the worker waits at most for that one copy), shrinks it to at most kMaxWidth, and encodes it
// as JPEG with TurboJPEG on the pump's own thread, never on the library's worker. Every viewer
// (an MJPEG stream) takes the newest JPEG: a viewer slower than the camera skips frames rather
// than queue them, one encode serves every viewer, and nothing is encoded while nobody watches.
// The pump runs at the source's frame rate or less, and at most kMaxRate frames a second.
// Threads: OnFrame on the library's worker (via HostEffect); WaitFrame and viewers on the
// server's threads; the pump on its own. mutex_ guards every field below it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tools/kvxcam/HostEffect.h"
#include "tools/kvxcam/HostImage.h"
#include "tools/kvxcam/ImageCodecs.h"

class PreviewPump {
 public:
  static constexpr int32_t kMaxWidth = 640;
  static constexpr double kMaxRate = 30.0;
  static constexpr int kQuality = 80;

  struct Frame {
    uint64_t number = 0;  // 1 for the first frame encoded, then one more each
    std::shared_ptr<const std::string> jpeg;
  };

  // While a viewer lives, the pump encodes.
  class Viewer {
   public:
    explicit Viewer(PreviewPump& pump);
    ~Viewer();
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

   private:
    PreviewPump& pump_;
  };

  // Observes `effect`'s frames from now on; the effect must outlive the pump.
  explicit PreviewPump(HostEffect& effect);
  ~PreviewPump();  // stops
  PreviewPump(const PreviewPump&) = delete;
  PreviewPump& operator=(const PreviewPump&) = delete;

  void Start();
  // Wakes every waiting viewer with nothing and ends the pump; later waits return at once.
  void Stop();

  // The newest frame once it is newer than `after`; the newest there is when `timeout` passes
  // first (null jpeg when none was made yet); nothing once the pump stops.
  std::optional<Frame> WaitFrame(uint64_t after, std::chrono::milliseconds timeout);

  // Called after each frame the camera got (on the library's worker): only notes it.
  void OnFrame();

 private:
  void Loop();
  bool EncodeNewest();  // on the pump's thread, without the lock

  HostEffect& effect_;
  std::thread thread_;
  // The pump thread's own.
  HostImage snapshot_;
  std::vector<uint8_t> shrunk_;
  JpegEncoder encoder_;
  std::chrono::steady_clock::time_point lastEncode_{};

  std::mutex mutex_;
  std::condition_variable wake_;       // the pump waits on it
  std::condition_variable published_;  // viewers wait on it
  bool stop_ = false;
  bool framePending_ = true;  // a frame came since the last encode (or none was encoded yet)
  int viewers_ = 0;
  Frame latest_;
};

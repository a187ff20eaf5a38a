// The filter's streaming thread: reads the camera (or, while no producer runs, the
// placeholder) and delivers each picture as a sample to the connected input pin.
// The camera paces it: every delivery of the camera (a new frame, or its newest frame again
// while nothing new comes) becomes one sample, stamped with the graph clock's stream time
// and lasting the camera's frame interval. Without a producer the placeholder goes out at the
// connected format's rate; a producer that starts later is picked up within a quarter of a
// second, and one that closes the camera or dies is dropped for the placeholder.
// Threads: Start, Run, Pause and Stop come from the filter's state changes (under the
// filter's lock); the thread itself holds no lock of the filter's.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "tools/pellucam-filter/CameraReader.h"
#include "tools/pellucam-filter/ComPtr.h"
#include "tools/pellucam-filter/Placeholder.h"
#include "tools/pellucam-filter/SampleWriter.h"

class CaptureStream {
 public:
  CaptureStream();
  ~CaptureStream();  // stops
  CaptureStream(const CaptureStream&) = delete;
  CaptureStream& operator=(const CaptureStream&) = delete;

  // Starts the thread (the filter leaves Stopped): it opens the camera as a client asking for
  // the format's size, and delivers nothing until Run. `allocator` is committed.
  HRESULT Start(IMemInputPin* input, IMemAllocator* allocator, const VideoFormat& format);
  // Delivers from now on; sample times are `clock`'s time less `start` (frame counts
  // without a clock).
  void Run(REFERENCE_TIME start, IReferenceClock* clock);
  // Stops delivering; the camera stays open.
  void Pause();
  // Ends the thread and lets go of the camera, the allocator (decommitted) and the pin.
  void Stop();
  void SetClock(IReferenceClock* clock);

 private:
  void Loop();
  void ShowCamera();
  void ShowPlaceholder(uint64_t* nextDueMs);
  void Deliver(const CameraPicture& picture, int64_t interval);

  std::thread thread_;
  HANDLE wake_ = nullptr;  // auto-reset: a state change or Stop
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> refused_{false};  // the input pin turned a sample down: none until Run

  // Set before the thread starts, released after it ended.
  ComPtr<IMemInputPin> input_;
  ComPtr<IMemAllocator> allocator_;
  SampleWriter writer_;

  std::mutex clockMutex_;  // guards clock_, start_ and frames_
  ComPtr<IReferenceClock> clock_;
  REFERENCE_TIME start_ = 0;
  int64_t frames_ = 0;  // delivered since Run
  bool discontinuity_ = true;

  // The thread's own.
  CameraReader reader_;
  Placeholder placeholder_;
  uint64_t nextConnectMs_ = 0;
};

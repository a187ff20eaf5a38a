// The camera's clock: the camera delivers at its nominal rate whether or not a new frame
// came, so while nothing new is published (a still picture, the logo, a paused clip) the
// clock has the newest frame delivered again once a frame interval.
// A published frame re-arms it: the first repeat comes one and a half intervals after the
// last frame (so a moving source whose frames are a little late is never doubled), then one
// each interval. Also the nominal interval itself: the one the frames state, or, when they
// state none, the one their publication times show.
// Threads: the clock runs one thread of its own, which calls `repeat` with no lock of the
// clock held; every other member may be called from any thread. Stop (and the destructor)
// must not be called while holding a lock that `repeat` takes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/ThreadAnnotations.h"

class DeliveryClock {
 public:
  explicit DeliveryClock(std::function<void()> repeat);
  ~DeliveryClock();
  DeliveryClock(const DeliveryClock&) = delete;
  DeliveryClock& operator=(const DeliveryClock&) = delete;

  // Starts the thread; returns once it runs.
  void Start();
  // Ends the thread; no repeat runs after it returns. Start may follow.
  void Stop();
  // A frame went out now; the camera's interval is `timePerFrame` (100 ns units).
  void Published(int64_t timePerFrame);
  // Has the newest frame delivered at once (a client that arrives wants it now).
  void Kick();

 private:
  void Run();

  std::function<void()> repeat_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ KVX_GUARDED_BY(mutex_) = false;
  bool running_ KVX_GUARDED_BY(mutex_) = false;
  bool armed_ KVX_GUARDED_BY(mutex_) = false;
  std::chrono::steady_clock::time_point due_ KVX_GUARDED_BY(mutex_);
  std::chrono::nanoseconds interval_ KVX_GUARDED_BY(mutex_){0};
  std::thread thread_;
};

// The nominal frame interval of the frames a producer publishes, in 100 ns units: the one a
// frame states when it lies within the camera's limits, otherwise the average spacing of the
// frames so far (held to the same limits), and 30 frames a second before there is any.
// Threads: one caller at a time (the producer, under its lock).
class FrameInterval {
 public:
  int64_t Next(int64_t stated, uint64_t nowNs);
  void Reset();

 private:
  uint64_t lastNs_ = 0;
  int64_t measured_ = 0;  // 0 until two frames came
};

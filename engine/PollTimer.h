// The output-size poll: a library thread that calls its callback once per period until it is
// killed. It stands in for a window timer, which this platform does not have.
// Threads: started and killed on the host thread; the callback runs on the timer's thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Os.h"

class PollTimer {
 public:
  using Callback = void (*)();
  static constexpr uint32_t kTimerId = 51;

  PollTimer(Callback callback, uint32_t periodMs);
  ~PollTimer();  // kills
  PollTimer(const PollTimer&) = delete;
  PollTimer& operator=(const PollTimer&) = delete;

  // Returns kTimerId, or 0 when the timer's thread cannot be started.
  uint32_t Start();
  // Stops the timer and waits for a callback in progress to finish.
  void Kill();

 private:
  static int32_t Run(void* self);

  Callback callback_;
  uint32_t periodMs_;
  Event stop_{true, false};
  std::unique_ptr<Thread> thread_;
};

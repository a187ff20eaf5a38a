#include "components/pellucam/DeliveryClock.h"

#include <pthread.h>

#include <algorithm>

#include "components/pellucam/PellucamLayout.h"

DeliveryClock::DeliveryClock(std::function<void()> repeat) : repeat_(std::move(repeat)) {}

DeliveryClock::~DeliveryClock() { Stop(); }

void DeliveryClock::Start() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (thread_.joinable()) return;
  stop_ = false;
  armed_ = false;
  running_ = false;
  thread_ = std::thread([this] { Run(); });
  // Returns once the thread runs: a process that forks right after a frame must not fork
  // while the new thread is still being set up (with a sanitizer's allocator, say,
  // whose locks the child would inherit held).
  wake_.wait(lock, [this] { return running_; });
}

void DeliveryClock::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) return;
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void DeliveryClock::Published(int64_t timePerFrame) {
  const std::chrono::nanoseconds interval(timePerFrame * 100);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    interval_ = interval;
    due_ = std::chrono::steady_clock::now() + interval + interval / 2;
    armed_ = true;
  }
  wake_.notify_all();
}

void DeliveryClock::Kick() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!armed_) return;  // nothing was published yet
    due_ = std::chrono::steady_clock::now();
  }
  wake_.notify_all();
}

void DeliveryClock::Run() {
  pthread_setname_np(pthread_self(), "pellucam-clock");
  std::unique_lock<std::mutex> lock(mutex_);
  running_ = true;
  wake_.notify_all();
  while (!stop_) {
    if (!armed_) {
      wake_.wait(lock);
      continue;
    }
    if (std::chrono::steady_clock::now() < due_) {
      wake_.wait_until(lock, due_);
      continue;  // whatever woke us (time, a new frame, a kick, stop), look again
    }
    const auto due = due_;
    lock.unlock();
    repeat_();
    lock.lock();
    if (due_ != due) continue;  // a frame or a kick re-armed the clock meanwhile
    // The next repeat one interval after this one was due; a clock that fell more than an
    // interval behind (a loaded machine) goes on from now instead of catching up in a burst.
    const auto now = std::chrono::steady_clock::now();
    due_ = due + interval_;
    if (due_ + interval_ < now) due_ = now;
  }
}

int64_t FrameInterval::Next(int64_t stated, uint64_t nowNs) {
  if (lastNs_ != 0 && nowNs > lastNs_) {
    const int64_t gap = static_cast<int64_t>(std::min<uint64_t>(nowNs - lastNs_, 1000000000000u) / 100u);
    const int64_t held = std::clamp(gap, kMinTimePerFrame, kMaxTimePerFrame);
    // An average over about the last eight frames.
    measured_ = measured_ == 0 ? held : measured_ + (held - measured_) / 8;
  }
  lastNs_ = nowNs;
  if (stated >= kMinTimePerFrame && stated <= kMaxTimePerFrame) return stated;
  return measured_ != 0 ? measured_ : kDefaultTimePerFrame;
}

void FrameInterval::Reset() {
  lastNs_ = 0;
  measured_ = 0;
}

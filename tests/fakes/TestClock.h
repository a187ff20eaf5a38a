// A clock for TickCount and SleepMs that tests drive by hand: Sleep advances time at once and
// records what was asked, so no test waits on the real clock.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Os.h"

class TestClock : public OsClock {
 public:
  explicit TestClock(uint32_t start = 1000) : now_(start) { SetOsClock(this); }
  ~TestClock() override { SetOsClock(nullptr); }

  uint32_t Now() override { return now_.load(); }
  void Sleep(uint32_t ms) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sleeps_.push_back(ms);
      now_.fetch_add(ms);
    }
    // Tests that let the worker play on its own hold it to a pace the test thread can keep up
    // with, instead of as many frames as the processor makes.
    if (const uint32_t pause = realPauseMs.load(); pause > 0 && ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }
  }
  void Advance(uint32_t ms) { now_.fetch_add(ms); }
  std::atomic<uint32_t> realPauseMs{0};  // real time each Sleep also takes
  void Set(uint32_t ms) { now_.store(ms); }
  std::vector<uint32_t> Sleeps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
  }

 private:
  std::atomic<uint32_t> now_;
  std::mutex mutex_;
  std::vector<uint32_t> sleeps_;
};

// Captures the debugger output while it lives.
class DebugCapture {
 public:
  DebugCapture() {
    SetDebugSink([this](std::string_view text) {
      std::lock_guard<std::mutex> lock(mutex_);
      text_.append(text);
    });
  }
  ~DebugCapture() { SetDebugSink(nullptr); }
  std::string Text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

/*
 * The thread's sleep is a timed wait on stop_: a timeout means a tick, and Kill's signal ends the
 * wait early.
 */
#include "engine/PollTimer.h"

PollTimer::PollTimer(Callback callback, uint32_t periodMs) : callback_(callback), periodMs_(periodMs) {}

PollTimer::~PollTimer() { Kill(); }

uint32_t PollTimer::Start() {
  if (thread_) return kTimerId;
  thread_ = Thread::CreateSuspended(&PollTimer::Run, this);
  if (!thread_) return 0;
  thread_->Resume();
  return kTimerId;
}

// Must not run on the timer's own thread, which would wait for itself in Join.
void PollTimer::Kill() {
  if (!thread_) return;
  stop_.Set();
  thread_->Join(kInfinite);
  thread_.reset();
}

int32_t PollTimer::Run(void* self) {
  auto* timer = static_cast<PollTimer*>(self);
  while (timer->stop_.Wait(timer->periodMs_) == WaitResult::kTimeout) {
    if (timer->callback_ != nullptr) timer->callback_();
  }
  return 0;
}

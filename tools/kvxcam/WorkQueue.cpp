/*
 * Runs posted jobs on threads that each loop in Run, taking the oldest job from one deque under a
 * shared lock until Stop sets the flag and joins them.
 */
#include "tools/kvxcam/WorkQueue.h"

WorkQueue::WorkQueue(int threads) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

WorkQueue::~WorkQueue() { Stop(); }

bool WorkQueue::Post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void WorkQueue::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) {
    // The destructor calls Stop again after an explicit one; threads already joined are skipped.
    if (thread.joinable()) thread.join();
  }
}

void WorkQueue::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (stop_) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    // Unlocked while the job runs, so Post and the other threads can go on.
    lock.unlock();
    job();
    lock.lock();
  }
}

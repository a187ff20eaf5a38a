// A fixed number of threads that run jobs in the order they were posted. The control page's
// server keeps one a kind of request (quick answers, calls into the engine, preview streams), so
// that slow calls never hold up the status.
// Threads: Post from any thread; the jobs run on the queue's own; Stop (also the destructor)
// from the owner: jobs not yet started are dropped, running ones are waited for.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkQueue {
 public:
  explicit WorkQueue(int threads);
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // False once stopped (the job is dropped).
  bool Post(std::function<void()> job);
  void Stop();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;  // guarded by mutex_
  bool stop_ = false;                       // guarded by mutex_
  std::vector<std::thread> threads_;
};

// When KVX_Release gives up waiting for a busy worker (a decode that takes its time, a source
// stuck in its device), the engine is handed over to that worker: it serves nothing more, calls
// no host code and delivers no frame, and frees the engine and all it holds (threads,
// descriptors, memory, the camera) when its call in progress returns. The engines handed over
// are counted here until then, so that a test or a host that exits can know.
// At process exit the static objects of the libraries below may be gone while such a worker
// still runs: a worker that ends then lets its engine be, reachable, rather than tear it down.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "engine/VideoEngine.h"
#include "platform/ModulePin.h"
#include "platform/NeverDestroyed.h"

namespace {

struct HandedOver {
  std::mutex mutex;
  std::condition_variable freed;
  std::vector<VideoEngine*> engines;  // handed over and not freed yet (also keeps them reachable)
  bool exitHookInstalled = false;
  std::atomic<bool> exiting{false};
};

// Never destroyed: workers use it while the process exits.
NeverDestroyed<HandedOver> g_handedOver;

void MarkExiting() { g_handedOver->exiting.store(true, std::memory_order_release); }

void Add(VideoEngine* engine) {
  HandedOver& h = *g_handedOver;
  std::lock_guard<std::mutex> lock(h.mutex);
  h.engines.push_back(engine);
  // Registered now, after the static objects made so far, so that it runs before they go.
  if (!h.exitHookInstalled) h.exitHookInstalled = std::atexit(MarkExiting) == 0;
}

// By address: the engine may be freed already.
void Remove(uintptr_t engine) {
  HandedOver& h = *g_handedOver;
  std::lock_guard<std::mutex> lock(h.mutex);
  auto same = [&](VideoEngine* e) { return reinterpret_cast<uintptr_t>(e) == engine; };
  h.engines.erase(std::remove_if(h.engines.begin(), h.engines.end(), same), h.engines.end());
  h.freed.notify_all();
}

}  // namespace

bool VideoEngine::HandOverToWorker() {
  DebugOutput("uKvxCoreLib: the worker did not end within its limit; it frees its engine when it ends\n");
  abandoned_.store(true, std::memory_order_release);
  queue_.Post({kCmdQuit, 0});  // wakes a worker that waits for a command
  // The host's code the worker may be running now returns before KVX_Release does, and none is
  // called after.
  hostCalls_.Close();
  StopPollTimer();
  // COM was initialised on this thread, which the worker is not.
  if (comInitialized_) {
    ComUninitialize();
    comInitialized_ = false;
  }
  // The host may unload the library as soon as KVX_Release returns: the worker's code stays.
  (void)PinOwnModule();
  Add(this);
  int32_t running = kWorkerRunning;
  if (ownership_.compare_exchange_strong(running, kHandedOver, std::memory_order_acq_rel)) return true;
  Remove(reinterpret_cast<uintptr_t>(this));  // it ended meanwhile: the caller frees the engine
  return false;
}

void VideoEngine::EndWorker() {
  int32_t running = kWorkerRunning;
  if (ownership_.compare_exchange_strong(running, kWorkerEnded, std::memory_order_acq_rel)) return;
  // Handed over: this thread frees the engine. Its thread object lets the thread go.
  if (g_handedOver->exiting.load(std::memory_order_acquire)) {
    // The process is exiting: what the teardown would call may be gone already. The engine
    // stays as it is (the process's end takes it); only the thread is let go.
    workerThread_.reset();
    return;
  }
  const auto self = reinterpret_cast<uintptr_t>(this);
  delete this;
  Remove(self);
}

size_t HandedOverEngines() {
  HandedOver& h = *g_handedOver;
  std::lock_guard<std::mutex> lock(h.mutex);
  return h.engines.size();
}

bool WaitForHandedOverEngines(uint32_t ms) {
  HandedOver& h = *g_handedOver;
  std::unique_lock<std::mutex> lock(h.mutex);
  return h.freed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return h.engines.empty(); });
}

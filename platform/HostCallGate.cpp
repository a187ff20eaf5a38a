#include "platform/HostCallGate.h"

namespace {

// The calling thread's gate and how many host calls it is inside now. Plain values: nothing to
// destroy when the thread ends.
thread_local HostCallGate* t_gate = nullptr;
thread_local int t_depth = 0;

}  // namespace

void HostCallGate::Close() {
  std::unique_lock<std::mutex> lock(mutex_);
  closed_ = true;
  // The closing thread's own calls (KVX_Release called from inside the host's effect) return
  // only after this does.
  const int own = t_gate == this ? t_depth : 0;
  left_.wait(lock, [&] { return calls_ <= own; });
}

bool HostCallGate::Closed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

bool HostCallGate::Enter() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return false;
  ++calls_;
  return true;
}

void HostCallGate::Leave() {
  std::lock_guard<std::mutex> lock(mutex_);
  --calls_;
  left_.notify_all();
}

HostCallGate::ThreadBinding::ThreadBinding(HostCallGate* gate) : previous_(t_gate) { t_gate = gate; }

HostCallGate::ThreadBinding::~ThreadBinding() { t_gate = previous_; }

HostCallScope::HostCallScope() : gate_(t_gate), open_(true) {
  if (gate_ != nullptr) open_ = gate_->Enter();
  if (open_) ++t_depth;
}

HostCallScope::~HostCallScope() {
  if (!open_) return;
  --t_depth;
  if (gate_ != nullptr) gate_->Leave();
}

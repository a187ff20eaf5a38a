// The door between a library thread and the host's code (its effect objects, its event
// callback). A thread that has a gate (the engine's worker) enters it around every call into
// the host's code; once the gate is closed no call starts, and Close returns only when the call
// in progress has returned. So after KVX_Release gave up on a busy worker and closed its gate,
// no code of the host runs on the worker and none is called again, whatever the worker still
// does of its own.
// Host threads have no gate: the host's code they reach (the preview effect) is called on the
// host's own thread, in the host's own call.
// Threads: Close from any thread (a call in progress on the closing thread itself is not waited
// for); HostCallScope on the thread it guards.
#pragma once

#include <condition_variable>
#include <mutex>

class HostCallGate {
 public:
  HostCallGate() = default;
  HostCallGate(const HostCallGate&) = delete;
  HostCallGate& operator=(const HostCallGate&) = delete;

  // From now on no host call starts through this gate; waits for the one in progress.
  void Close();
  bool Closed();

  // Makes `gate` the calling thread's gate for the scope's life (the worker's whole run).
  class ThreadBinding {
   public:
    explicit ThreadBinding(HostCallGate* gate);
    ~ThreadBinding();
    ThreadBinding(const ThreadBinding&) = delete;
    ThreadBinding& operator=(const ThreadBinding&) = delete;

   private:
    HostCallGate* previous_;
  };

 private:
  friend class HostCallScope;
  bool Enter();
  void Leave();

  std::mutex mutex_;
  std::condition_variable left_;
  bool closed_ = false;
  int calls_ = 0;  // host calls in progress (nested ones counted too)
};

// Brackets one call into the host's code on the calling thread: false (the call is not to be
// made) when the thread's gate is closed; true on a thread without a gate. A call that can end
// by an access fault runs under its fault guard inside the scope, so the scope is left as the
// fault's exception unwinds.
class HostCallScope {
 public:
  HostCallScope();
  ~HostCallScope();
  HostCallScope(const HostCallScope&) = delete;
  HostCallScope& operator=(const HostCallScope&) = delete;

  explicit operator bool() const { return open_; }

 private:
  HostCallGate* gate_;
  bool open_;
};

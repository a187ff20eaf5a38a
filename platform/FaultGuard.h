// Recovery from an access fault inside code the library calls but cannot vouch for: the host's
// effect and the image transfer it hands the host's images to. A fault is a signal (SIGSEGV,
// SIGBUS) on POSIX and a structured exception on Windows, not a C++ exception, so it is turned
// into a result here.
//
// A thread that holds a FaultGuardScope may run one call at a time under a recovery point
// (CatchingFaults): a fault inside that call returns to the point, and the call reports false.
// Every other fault (on a thread without a scope, or outside an armed call) goes on to the
// handler that was there before ours, so a host's own crash reporting still works.
// On POSIX the handler runs on an alternate signal stack, which the scope gives its thread when
// the thread has none, so that it also runs when the thread's stack is what failed; it is
// installed while at least one scope lives in the process. On Windows each armed call links an
// exception registration of its own around the call, so the call's own handlers see its faults
// first; a stack overflow there is not caught.
//
// A call that faulted is abandoned where it stood: nothing of its own frames is unwound (locks
// it took, memory it allocated stay as they were). Callers arm around one outside call and
// keep their own locks in scopes outside it, so those are released as usual afterwards.
// Threads: the scope is made and destroyed on the thread it guards; CatchingFaults runs on
// that thread.
#pragma once

#include <type_traits>
#include <utility>

class FaultGuardScope {
 public:
  FaultGuardScope();
  ~FaultGuardScope();
  FaultGuardScope(const FaultGuardScope&) = delete;
  FaultGuardScope& operator=(const FaultGuardScope&) = delete;

  // False when the guard could not be set up (no slot, no handler), and for a scope inside
  // another on the same thread, which leaves the guarding to the outer one.
  bool Active() const { return slot_ >= 0; }

 private:
  int slot_ = -1;
  void* altStack_ = nullptr;  // owned (POSIX): the alternate stack this scope installed, if any
};

// Runs body(context) under a recovery point on the calling thread. True when it returned; false
// when an access fault ended it. Exceptions pass through. A thread without a scope runs the
// body unguarded.
bool RunCatchingFaults(void (*body)(void*), void* context);

template <typename F>
bool CatchingFaults(F&& call) {
  return RunCatchingFaults([](void* c) { (*static_cast<std::remove_reference_t<F>*>(c))(); }, &call);
}

// A call from a frame into code the frame cannot vouch for: the host's effect, and the image
// transfer that reads and writes the images the host's effect and sources describe. An access
// fault inside it (caught on threads that hold a FaultGuardScope: the worker) becomes an
// AccessFault exception, so the frame ends through the compositor's guard as it does for any
// other failure (the debug text is written, the worker serves on), and every lock of the
// caller's scopes is released on the way out.
#pragma once

#include <utility>

#include "platform/FaultGuard.h"
#include "platform/HostCallGate.h"

struct AccessFault {};

template <typename F>
void GuardedCall(F&& call) {
  if (!CatchingFaults(std::forward<F>(call))) throw AccessFault{};
}

// A guarded call into the host's effect, through the thread's host-call gate: not made (false)
// once the gate is closed. The gate's scope encloses the fault guard, so a call that faults is
// left through the exception like any other.
template <typename F>
bool GuardedHostCall(F&& call) {
  HostCallScope host;
  if (!host) return false;
  GuardedCall(std::forward<F>(call));
  return true;
}

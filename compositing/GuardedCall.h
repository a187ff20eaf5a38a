// A call from a frame into code the frame cannot vouch for: the host's effect, and the image
// transfer that reads and writes the images the host's effect and sources describe. An access
// fault inside it (caught on threads that hold a FaultGuardScope: the worker) becomes an
// AccessFault exception, so the frame ends through the compositor's guard as it does for any
// other failure (the debug text is written, the worker serves on), and every lock of the
// caller's scopes is released on the way out.
#pragma once

#include <utility>

#include "platform/FaultGuard.h"

struct AccessFault {};

template <typename F>
void GuardedCall(F&& call) {
  if (!CatchingFaults(std::forward<F>(call))) throw AccessFault{};
}

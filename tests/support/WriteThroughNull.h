// An access fault on demand: a store through a null pointer that neither the compiler nor the
// sanitizers stop before it reaches the hardware.
#pragma once

__attribute__((noinline, no_sanitize("undefined"))) inline void WriteThroughNull(int value) {
  volatile int* volatile nowhere = nullptr;
  *nowhere = value;
}

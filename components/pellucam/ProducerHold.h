// Whether a camera segment has a producer. The producer holds its segment for as long as it
// lives, and the system ends the hold with the process however the process ends, so a segment
// that nobody holds has no producer: it closed the camera or died.
// On Linux the hold is an exclusive flock on the segment's descriptor. On Windows it is a
// named event beside the segment's mapping (the segment's name and "#producer") that only the
// producer keeps open: a kernel object's name goes with its last handle, and a probe holds it
// only for as long as the probe takes.
// Threads: any; probing never blocks, nor blocks a producer's own check.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class SharedMemory;

class ProducerHold {
 public:
  // Takes the producer's hold on the segment `memory` maps; null when a producer holds it.
  // The hold ends with the object, which must not outlive `memory`.
  static std::unique_ptr<ProducerHold> Take(const SharedMemory& memory);
  // True while a producer holds the segment `memory` maps.
  static bool Held(const SharedMemory& memory);
  // True while a producer holds the segment named `name` (whether or not it can be mapped).
  static bool NameHeld(const std::string& name);

  ~ProducerHold();
  ProducerHold(const ProducerHold&) = delete;
  ProducerHold& operator=(const ProducerHold&) = delete;

 private:
  explicit ProducerHold(intptr_t handle) : handle_(handle) {}
  intptr_t handle_;  // the locked descriptor; on Windows the event's handle
};

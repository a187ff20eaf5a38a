// Looks at the virtual camera's shared memory now and then from outside, as one of its
// clients could, to tell the person what became of it: another program may write into it or
// remove it, and the library then mends it or makes the camera anew. What it finds goes into
// the status; each new event once into the last error.
// Thread: one at a time (the session's tick).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct CameraHealth {
  uint32_t repairs = 0;   // the library found its header damaged and wrote it again
  uint32_t rebuilds = 0;  // the library made the camera anew after its memory was removed
  std::string problem;    // what is wrong with the camera now; empty while it is whole
};

class CameraWatch {
 public:
  // Looks once. Returns the news in words when something happened since the last look.
  std::optional<std::string> Look();
  const CameraHealth& Health() const { return health_; }
  // The frames the camera had delivered (repeats included) at the last look; nothing when it
  // was missing or damaged then.
  std::optional<uint64_t> Deliveries() const { return deliveries_; }

 private:
  CameraHealth health_;
  int troubledLooks_ = 0;  // looks in a row that found the camera missing or damaged
  std::optional<uint64_t> deliveries_;
};

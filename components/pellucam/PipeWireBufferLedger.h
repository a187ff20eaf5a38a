// The PipeWire node's record of its buffers: which ones are out with the consumers, and since
// when. A consumer that dies without closing its stream (SIGKILL, a crash) never returns the
// buffer it held, and PipeWire does not hand it back to the producer either: each such death
// would cost the node one buffer for good, and the consumers that remain would get ever fewer
// frames (with 16 buffers, 6 killed consumers left 10/16 of the frames). So when a consumer's
// link goes away, the buffers that were out before it went and are still out once the living
// consumers have had ample time to return theirs are taken back and written again.
// Buffers are named by the address PipeWire gives them (a pw_buffer); nothing here touches one.
// Threads: PipeWire's loop thread, under the loop's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class PipeWireBufferLedger {
 public:
  // PipeWire made or removed a buffer (add_buffer, remove_buffer); Clear: all are gone.
  void Added(void* buffer);
  void Removed(void* buffer);
  void Clear();

  // The producer dequeued `buffer` (or took it back): it is the producer's now.
  void Returned(void* buffer);
  // The producer queued `buffer` to the consumers at `nowMs`.
  void Sent(void* buffer, uint64_t nowMs);
  // A consumer's link to the node went away at `nowMs`.
  void ConsumerGone(uint64_t nowMs);

  // A buffer that a consumer which went away kept: out since before it went, and still out
  // `graceMs` after. Null when there is none. The buffer counts as the producer's again, so the
  // caller writes it and queues it as one it dequeued.
  void* TakeBack(uint64_t nowMs, uint64_t graceMs);

  size_t Out() const;  // buffers out with the consumers now

 private:
  enum class State { kProducer, kOut, kTakenBack };
  struct Entry {
    void* buffer;
    State state;
    uint64_t sentMs;
  };
  Entry* Find(void* buffer);

  std::vector<Entry> entries_;  // a few (PipeWire negotiates 2 to 16); grows only on negotiation
  // The earliest consumer departure not yet looked into, and the latest one.
  bool pending_ = false;
  uint64_t pendingGoneMs_ = 0;
  uint64_t lastGoneMs_ = 0;
};

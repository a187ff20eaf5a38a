// The engine's command queue: an unbounded FIFO of EngineCommands that the one worker serves
// in arrival order. A command equal to the one at the back (same code and argument) is
// dropped, so bursts of ticks, polls or redraws leave one behind.
// The commands live in a ring that keeps its memory: it starts with room for
// kInitialCapacity commands and doubles only when a burst fills it, never refusing one, so
// that steady posting (a tick a frame, a poll every 500 ms) allocates nothing.
// Threads: Post from any thread; Take from the worker only; Contains and ClearQueue from host
// threads. queueLock guards `commands` and is held only inside one operation; queueEvent
// (manual reset) is set by Post under the lock and reset by Take under the lock.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "engine/EngineCommand.h"
#include "platform/Os.h"
#include "platform/Result.h"
#include "platform/ThreadAnnotations.h"

class CommandQueue {
 public:
  // Called for every command that leaves the queue without being served (ClearQueue, the
  // queue's end), so that what a command owns (a source, a shared request) is released.
  using DropHandler = std::function<void(const EngineCommand&)>;

  CommandQueue() = default;
  ~CommandQueue();
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;

  [[nodiscard]] HRESULT InitQueue();
  void CloseQueue();
  void Post(const EngineCommand& command);
  // Blocks until a command is queued and returns the front one.
  EngineCommand Take();
  bool Contains(int32_t code);
  // Whether any queued command's code satisfies `match`.
  bool ContainsAny(bool (*match)(int32_t code));
  void ClearQueue();
  // Drops every queued command through the drop handler (the queue's end, when no other
  // thread uses the queue: without the lock).
  void DestroyCommands() KVX_NO_THREAD_SAFETY_ANALYSIS;

  void SetDropHandler(DropHandler handler) { dropHandler_ = std::move(handler); }
  // Under the lock once it exists.
  size_t SizeForTest() KVX_NO_THREAD_SAFETY_ANALYSIS;
  size_t CapacityForTest() KVX_NO_THREAD_SAFETY_ANALYSIS;

  static constexpr size_t kInitialCapacity = 64;

  std::unique_ptr<Event> queueEvent;
  std::unique_ptr<CriticalSection> queueLock;

 private:
  // The ring (under queueLock): `count_` commands from `head_` on, wrapping at its size.
  const EngineCommand& At(size_t i) const KVX_REQUIRES(*queueLock) {
    return ring_[(head_ + i) % ring_.size()];
  }
  void PushBack(const EngineCommand& command) KVX_REQUIRES(*queueLock);
  EngineCommand PopFront() KVX_REQUIRES(*queueLock);
  // Moves every command out (in order) and leaves the ring empty, its memory kept.
  std::vector<EngineCommand> TakeAll() KVX_REQUIRES(*queueLock);
  void Drop(const std::vector<EngineCommand>& dropped);

  std::vector<EngineCommand> ring_ KVX_GUARDED_BY(*queueLock) = std::vector<EngineCommand>(kInitialCapacity);
  size_t head_ KVX_GUARDED_BY(*queueLock) = 0;
  size_t count_ KVX_GUARDED_BY(*queueLock) = 0;
  DropHandler dropHandler_;
};

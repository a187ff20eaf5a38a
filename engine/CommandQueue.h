// The engine's command queue: an unbounded FIFO of EngineCommands that the one worker serves
// in arrival order. A command equal to the one at the back (same code and argument) is
// dropped, so bursts of ticks, polls or redraws leave one behind.
// Threads: Post from any thread; Take from the worker only; Contains and ClearQueue from host
// threads. queueLock guards `commands` and is held only inside one operation; queueEvent
// (manual reset) is set by Post under the lock and reset by Take under the lock.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "engine/EngineCommand.h"
#include "platform/Os.h"
#include "platform/Result.h"

class CommandQueue {
 public:
  // Called for every command that leaves the queue without being served (ClearQueue, the
  // queue's end), so that what a command owns (a source, a shared request) is released.
  using DropHandler = std::function<void(const EngineCommand&)>;

  CommandQueue() = default;
  ~CommandQueue();
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;

  HRESULT InitQueue();
  void CloseQueue();
  void Post(const EngineCommand& command);
  // Blocks until a command is queued and returns the front one.
  EngineCommand Take();
  bool Contains(int32_t code);
  void ClearQueue();
  // Drops every queued command through the drop handler (the queue's end).
  void DestroyCommands();

  void SetDropHandler(DropHandler handler) { dropHandler_ = std::move(handler); }
  size_t SizeForTest();

  std::unique_ptr<Event> queueEvent;
  std::unique_ptr<CriticalSection> queueLock;
  std::deque<EngineCommand> commands;

 private:
  void Drop(std::deque<EngineCommand>& dropped);
  DropHandler dropHandler_;
};

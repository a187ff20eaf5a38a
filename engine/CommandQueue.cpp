#include "engine/CommandQueue.h"

#include <new>

CommandQueue::~CommandQueue() { DestroyCommands(); }

HRESULT CommandQueue::InitQueue() {
  queueLock.reset(new (std::nothrow) CriticalSection());
  if (!queueLock) return E_FAIL;
  queueEvent.reset(new (std::nothrow) Event(true, false));
  if (!queueEvent) {
    queueLock.reset();
    return E_FAIL;
  }
  queueEvent->Reset();
  return S_OK;
}

void CommandQueue::CloseQueue() {
  queueEvent.reset();
  queueLock.reset();
}

void CommandQueue::Post(const EngineCommand& command) {
  if (!queueLock || !queueEvent) {
    // No queue to serve it: what it owns is released at once.
    std::deque<EngineCommand> dropped{command};
    Drop(dropped);
    return;
  }
  ScopedLock lock(*queueLock);
  if (!commands.empty() && commands.back().code == command.code &&
      commands.back().argument == command.argument) {
    return;
  }
  commands.push_back(command);
  queueEvent->Set();
}

EngineCommand CommandQueue::Take() {
  queueLock->Enter();
  while (commands.empty()) {
    queueEvent->Reset();
    queueLock->Leave();
    queueEvent->Wait(kInfinite);
    queueLock->Enter();
  }
  EngineCommand front = commands.front();
  commands.pop_front();
  queueLock->Leave();
  return front;
}

bool CommandQueue::Contains(int32_t code) {
  if (!queueLock) return false;
  ScopedLock lock(*queueLock);
  for (const EngineCommand& c : commands) {
    if (c.code == code) return true;
  }
  return false;
}

void CommandQueue::ClearQueue() {
  if (!queueLock) return;
  std::deque<EngineCommand> dropped;
  {
    ScopedLock lock(*queueLock);
    dropped.swap(commands);
  }
  Drop(dropped);
}

void CommandQueue::DestroyCommands() {
  std::deque<EngineCommand> dropped;
  dropped.swap(commands);
  Drop(dropped);
}

void CommandQueue::Drop(std::deque<EngineCommand>& dropped) {
  if (dropHandler_) {
    for (const EngineCommand& c : dropped) dropHandler_(c);
  }
}

size_t CommandQueue::SizeForTest() {
  if (!queueLock) return commands.size();
  ScopedLock lock(*queueLock);
  return commands.size();
}

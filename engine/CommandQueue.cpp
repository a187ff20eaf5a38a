#include "engine/CommandQueue.h"

#include <new>

CommandQueue::~CommandQueue() { DestroyCommands(); }

HRESULT CommandQueue::InitQueue() {
  queueLock.reset(new (std::nothrow) CriticalSection());
  if (!queueLock) return E_FAIL;
  queueEvent.reset(new (std::nothrow) Event(true, false));
  if (!queueEvent) {
    // Lock and event exist together or not at all, since other methods test the lock alone.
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

void CommandQueue::PushBack(const EngineCommand& command) {
  if (count_ == ring_.size()) {
    // Full: the commands move, in order, to a ring twice the size.
    std::vector<EngineCommand> grown(ring_.size() * 2);
    for (size_t i = 0; i < count_; ++i) grown[i] = At(i);
    ring_.swap(grown);
    head_ = 0;
  }
  // The first free slot, wrapping: head_ 62 and count_ 3 in a ring of 64 give slot 1.
  ring_[(head_ + count_) % ring_.size()] = command;
  ++count_;
}

EngineCommand CommandQueue::PopFront() {
  const EngineCommand front = ring_[head_];
  head_ = (head_ + 1) % ring_.size();
  --count_;
  return front;
}

std::vector<EngineCommand> CommandQueue::TakeAll() {
  std::vector<EngineCommand> all;
  all.reserve(count_);
  for (size_t i = 0; i < count_; ++i) all.push_back(At(i));
  head_ = 0;
  count_ = 0;
  return all;
}

void CommandQueue::Post(const EngineCommand& command) {
  if (!queueLock || !queueEvent) {
    // No queue to serve it: what it owns is released at once.
    Drop({command});
    return;
  }
  ScopedLock lock(*queueLock);
  // Only the back is compared, so A, B, A keeps all three and their order.
  if (count_ > 0) {
    const EngineCommand& back = At(count_ - 1);
    if (back.code == command.code && back.argument == command.argument) return;
  }
  PushBack(command);
  queueEvent->Set();
}

EngineCommand CommandQueue::Take() {
  queueLock->Enter();
  while (count_ == 0) {
    // Reset while the lock still proves the ring empty. A Post between Leave and Wait then leaves
    // the event set, and the wait returns at once; a reset after Leave could erase that signal.
    queueEvent->Reset();
    queueLock->Leave();
    queueEvent->Wait(kInfinite);
    queueLock->Enter();
  }
  const EngineCommand front = PopFront();
  queueLock->Leave();
  return front;
}

bool CommandQueue::Contains(int32_t code) {
  if (!queueLock) return false;
  ScopedLock lock(*queueLock);
  for (size_t i = 0; i < count_; ++i) {
    if (At(i).code == code) return true;
  }
  return false;
}

bool CommandQueue::ContainsAny(bool (*match)(int32_t code)) {
  if (!queueLock || match == nullptr) return false;
  ScopedLock lock(*queueLock);
  for (size_t i = 0; i < count_; ++i) {
    if (match(At(i).code)) return true;
  }
  return false;
}

void CommandQueue::ClearQueue() {
  if (!queueLock) return;
  std::vector<EngineCommand> dropped;
  {
    ScopedLock lock(*queueLock);
    dropped = TakeAll();
  }
  // Outside the lock: the handler deletes what the commands own.
  Drop(dropped);
}

void CommandQueue::DestroyCommands() { Drop(TakeAll()); }

void CommandQueue::Drop(const std::vector<EngineCommand>& dropped) {
  if (dropHandler_) {
    for (const EngineCommand& c : dropped) dropHandler_(c);
  }
}

size_t CommandQueue::SizeForTest() {
  if (!queueLock) return count_;
  ScopedLock lock(*queueLock);
  return count_;
}

size_t CommandQueue::CapacityForTest() {
  if (!queueLock) return ring_.size();
  ScopedLock lock(*queueLock);
  return ring_.size();
}

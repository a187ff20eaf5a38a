#include "components/pellucam/PipeWireBufferLedger.h"

#include <algorithm>

PipeWireBufferLedger::Entry* PipeWireBufferLedger::Find(void* buffer) {
  for (Entry& e : entries_) {
    if (e.buffer == buffer) return &e;
  }
  return nullptr;
}

void PipeWireBufferLedger::Added(void* buffer) {
  if (Find(buffer) == nullptr) entries_.push_back({buffer, State::kProducer, 0});
}

void PipeWireBufferLedger::Removed(void* buffer) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [buffer](const Entry& e) { return e.buffer == buffer; }),
                 entries_.end());
  if (entries_.empty()) Clear();
}

void PipeWireBufferLedger::Clear() {
  entries_.clear();
  pending_ = false;
}

void PipeWireBufferLedger::Returned(void* buffer) {
  if (Entry* e = Find(buffer)) e->state = State::kProducer;
}

void PipeWireBufferLedger::Sent(void* buffer, uint64_t nowMs) {
  if (Entry* e = Find(buffer)) {
    e->state = State::kOut;
    e->sentMs = nowMs;
  }
}

void PipeWireBufferLedger::ConsumerGone(uint64_t nowMs) {
  if (!pending_) {
    pending_ = true;
    pendingGoneMs_ = nowMs;
  }
  lastGoneMs_ = nowMs;
}

void* PipeWireBufferLedger::TakeBack(uint64_t nowMs, uint64_t graceMs) {
  if (pending_ && nowMs - pendingGoneMs_ >= graceMs) {
    // What was out before that departure and is still out now, the gone consumer kept.
    for (Entry& e : entries_) {
      if (e.state == State::kOut && e.sentMs <= pendingGoneMs_) e.state = State::kTakenBack;
    }
    // A later departure is looked into in its own time (what was out before the first was
    // also out before it, so nothing is missed).
    pending_ = lastGoneMs_ != pendingGoneMs_;
    pendingGoneMs_ = lastGoneMs_;
  }
  for (Entry& e : entries_) {
    if (e.state == State::kTakenBack) {
      e.state = State::kProducer;
      return e.buffer;
    }
  }
  return nullptr;
}

size_t PipeWireBufferLedger::Out() const {
  return static_cast<size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.state == State::kOut; }));
}

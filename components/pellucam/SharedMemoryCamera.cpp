/*
 * Runs the producer's side of a shared segment: frames go into a ring of slots, and each delivery,
 * new or repeated, moves a signal word that sleeping clients wait on. The producer's counters live
 * in its own members and are only copied out to the segment, so a damaged header can be rebuilt
 * from them. A frame takes two steps, taking a slot and publishing it, and repeats may come in
 * between. Client slots go the other way: they are read from the segment and judged by whether
 * their heartbeat moves.
 */
#include "components/pellucam/SharedMemoryCamera.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "components/pellucam/ProducerHold.h"
#include "platform/Futex.h"
#include "platform/Os.h"
#include "platform/SharedMemory.h"

namespace {

uint64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

std::unique_ptr<SharedMemoryCamera> SharedMemoryCamera::Create() {
  const std::string name = SharedObjectName(kPellucamSegmentName);
  if (name.empty()) return nullptr;
  // A segment whose producer still lives is not ours to replace. (On Windows one whose
  // producer died lives on while its clients hold it, and Create fails until they let go.)
  if (ProducerHold::NameHeld(name)) {
    errno = EBUSY;
    return nullptr;
  }
  std::unique_ptr<SharedMemory> memory = SharedMemory::Create(name, kPellucamTotalBytes);
  if (!memory) return nullptr;
  // Another producer may start between the check above and this call, so the hold can still be
  // refused; the header is written only once it is ours.
  std::unique_ptr<ProducerHold> hold = ProducerHold::Take(*memory);
  if (!hold) return nullptr;
  InitSegmentHeader(memory->data());
  return std::unique_ptr<SharedMemoryCamera>(new SharedMemoryCamera(std::move(memory), std::move(hold)));
}

SharedMemoryCamera::SharedMemoryCamera(std::unique_ptr<SharedMemory> memory,
                                       std::unique_ptr<ProducerHold> hold)
    : memory_(std::move(memory)), hold_(std::move(hold)), pid_(static_cast<uint32_t>(getpid())) {}

SharedMemoryCamera::~SharedMemoryCamera() { Close(); }

void SharedMemoryCamera::Close(uint32_t state) {
  if (closed_) return;
  closed_ = true;
  PellucamHeader* h = SegmentHeader(memory_->data());
  // The state is stored before the signal moves, so a client woken by the signal finds the camera
  // closed or moved.
  h->producerState.store(state, std::memory_order_release);
  h->frameSignal.fetch_add(1, std::memory_order_release);
  FutexWakeAll(&h->frameSignal);
  memory_->UnlinkIfOurs();
  hold_.reset();  // the next producer may take the camera while this mapping still lives
}

// The members are the reference and the segment is never read back into them. The signal has no
// remembered value: it is moved on rather than restored.
bool SharedMemoryCamera::MendHeader() {
  if (closed_) return false;
  uint8_t* base = memory_->data();
  PellucamHeader* h = SegmentHeader(base);
  const bool whole = SegmentHeaderValid(base) &&
                     h->producerState.load(std::memory_order_relaxed) == kProducerOpen &&
                     h->producerPid.load(std::memory_order_relaxed) == pid_ &&
                     h->latestFrame.load(std::memory_order_relaxed) == frameNumber_ &&
                     h->deliveries.load(std::memory_order_relaxed) == deliveries_ &&
                     h->repairs.load(std::memory_order_relaxed) == repairs_ &&
                     h->rebuilds.load(std::memory_order_relaxed) == rebuilds_;
  if (whole) return false;
  RewriteSegmentHeader(base);
  h->latestFrame.store(frameNumber_, std::memory_order_release);
  h->deliveries.store(deliveries_, std::memory_order_release);
  h->repairs.store(repairs_, std::memory_order_release);
  h->rebuilds.store(rebuilds_, std::memory_order_release);
  // Clients asleep on a signal that was changed under them wake and look again.
  h->frameSignal.fetch_add(1, std::memory_order_seq_cst);
  FutexWakeAll(&h->frameSignal);
  return true;
}

bool SharedMemoryCamera::StillNamed() const { return memory_->StillNamed(); }

void SharedMemoryCamera::SetHistory(uint32_t repairs, uint32_t rebuilds) {
  repairs_ = repairs;
  rebuilds_ = rebuilds;
  PellucamHeader* h = SegmentHeader(memory_->data());
  h->repairs.store(repairs, std::memory_order_release);
  h->rebuilds.store(rebuilds, std::memory_order_release);
}

// Returns the requested size, or 0 when there is none to use; `live` is set apart from it, so a
// live client with a size that is not allowed still counts as live.
uint64_t SharedMemoryCamera::LiveClientSize(uint32_t i, bool* live) {
  *live = false;
  PellucamClientSlot& slot = SegmentClients(memory_->data())[i];
  ClientView& view = views_[i];
  const uint32_t state = slot.state.load(std::memory_order_acquire);
  if (state != kClientLive && state != kClientClaiming) {
    view.tracked = false;
    return 0;
  }
  const uint64_t token = slot.token.load(std::memory_order_acquire);
  const uint32_t heartbeat = slot.heartbeat.load(std::memory_order_acquire);
  const uint32_t now = TickCount();
  // A new claim or a moved heartbeat restarts the clock. The time is the producer's own, so a
  // client's clock plays no part.
  if (!view.tracked || view.token != token || view.heartbeat != heartbeat) {
    view = {true, token, heartbeat, now};
  } else if (now - view.lastMoved > kClientStaleMs) {
    // Gone, or stopped: free the slot. A client that comes back claims a slot again.
    uint32_t expected = state;
    // The exchange frees the slot only if its state is still the one read above; a slot whose
    // state changed meanwhile is left alone.
    slot.state.compare_exchange_strong(expected, kClientFree, std::memory_order_acq_rel);
    view.tracked = false;
    return 0;
  }
  if (state != kClientLive) return 0;
  *live = true;
  const uint64_t size = slot.requestedSize.load(std::memory_order_acquire);
  // 1280 x 720 arrives as 1280 << 32 | 720: the high half is the width, the low half the height.
  const uint32_t w = static_cast<uint32_t>(size >> 32);
  const uint32_t h = static_cast<uint32_t>(size);
  return PellucamSizeAllowed(w, h) ? size : 0;
}

SharedMemoryCamera::ClientScan SharedMemoryCamera::ScanClients() {
  ClientScan scan;
  for (uint32_t i = 0; i < kPellucamClientSlots; ++i) {
    bool live = false;
    const uint64_t size = LiveClientSize(i, &live);
    if (live) ++scan.live;
    if (size != 0) scan.sizes[scan.sized++] = size;
  }
  return scan;
}

uint8_t* SharedMemoryCamera::TakeSlot() {
  uint8_t* base = memory_->data();
  // Frame numbers start at 1 and go round the ring, so the slot after the newest frame's is the
  // next to be overwritten.
  const uint32_t index = static_cast<uint32_t>((frameNumber_ + 1) % kPellucamFrameSlots);
  if (!slotTaken_) {
    PellucamFrameSlot& slot = SegmentFrames(base)[index];
    // An odd sequence marks a slot being rewritten: it goes from 0 to 1 here and to 2 in Publish,
    // then 3 and 4 the next time round. The fence keeps the pixel writes that follow from becoming
    // visible ahead of the odd value.
    slot.sequence.store(slotSequence_[index] + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    slotTaken_ = true;
    takenSlot_ = index;
  }
  return SegmentPixels(base, index);
}

uint64_t SharedMemoryCamera::Publish(const CameraFrame& frame, uint32_t byteCount) {
  TakeSlot();  // a no-op when the caller took it already
  uint8_t* base = memory_->data();
  const uint32_t index = takenSlot_;
  PellucamFrameSlot& slot = SegmentFrames(base)[index];
  const uint64_t number = frameNumber_ + 1;
  const uint64_t now = MonotonicNs();
  slot.frameNumber.store(number, std::memory_order_relaxed);
  slot.width.store(frame.width, std::memory_order_relaxed);
  // The sign carries the row order: positive for bottom-up, negative for top-down, so a top-down
  // frame of 720 rows is stored as -720.
  slot.height.store(frame.bottomUp ? frame.height : -frame.height, std::memory_order_relaxed);
  slot.stride.store(frame.stride, std::memory_order_relaxed);
  slot.byteCount.store(byteCount, std::memory_order_relaxed);
  slot.bitCount.store(32, std::memory_order_relaxed);
  slot.timePerFrame.store(frame.timePerFrame, std::memory_order_relaxed);
  slot.timestampNs.store(now, std::memory_order_relaxed);
  slotSequence_[index] += 2;
  // This release store makes the relaxed writes above visible to a reader that sees the even
  // value; `latestFrame` points at the slot only after it.
  slot.sequence.store(slotSequence_[index], std::memory_order_release);
  slotTaken_ = false;

  frameNumber_ = number;
  newest_ = frame;
  newest_.pixels = SegmentPixels(base, index);
  newest_.timestampNs = now;
  newest_.number = number;
  SegmentHeader(base)->latestFrame.store(number, std::memory_order_release);
  Deliver(now);
  return number;
}

void SharedMemoryCamera::Repeat(uint64_t nowNs) {
  // The slot being written is never the newest one, which is what a repeat delivers.
  if (frameNumber_ == 0 || closed_) return;
  // Only the delivery time and count change; the slot keeps the timestamp and number it was
  // published with.
  Deliver(nowNs);
}

void SharedMemoryCamera::Deliver(uint64_t nowNs) {
  PellucamHeader* header = SegmentHeader(memory_->data());
  header->deliveryTimeNs.store(nowNs, std::memory_order_relaxed);
  header->deliveries.store(++deliveries_, std::memory_order_release);
  // Paired with the client's waiters increment: either it sees the new signal or we see it.
  header->frameSignal.fetch_add(1, std::memory_order_seq_cst);
  if (header->waiters.load(std::memory_order_seq_cst) != 0) FutexWakeAll(&header->frameSignal);
}

bool SharedMemoryCamera::Newest(CameraFrame* frame) const {
  if (frameNumber_ == 0) return false;
  *frame = newest_;
  return true;
}

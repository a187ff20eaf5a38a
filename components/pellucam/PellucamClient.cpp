#include "components/pellucam/PellucamClient.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "components/pellucam/PellucamLayout.h"
#include "components/pellucam/ProducerHold.h"
#include "platform/Futex.h"
#include "platform/Pellucam.h"
#include "platform/SharedMemory.h"

namespace {

// A reader that the producer overtakes this often in a row gives up; with three slots and
// frames far slower than a copy this never happens to an honest producer.
constexpr int kReadAttempts = 16;

}  // namespace

PellucamClient::PellucamClient(std::unique_ptr<SharedMemory> memory) : memory_(std::move(memory)) {}

std::unique_ptr<PellucamClient> PellucamClient::Open(HRESULT* status) {
  auto fail = [status](HRESULT r) -> std::unique_ptr<PellucamClient> {
    if (status != nullptr) *status = r;
    return nullptr;
  };
  try {
    // A segment left by a producer that died is removed, not opened.
    if (RemoveDeadCameraSegment()) return fail(E_FAIL);
    std::unique_ptr<SharedMemory> memory =
        SharedMemory::Open(SharedObjectName(kPellucamSegmentName), kPellucamTotalBytes, kPellucamTotalBytes);
    if (!memory) return fail(E_FAIL);
    if (!SegmentHeaderValid(memory->data()) ||
        SegmentHeader(memory->data())->producerState.load(std::memory_order_acquire) != kProducerOpen) {
      return fail(E_INVALIDARG);
    }
    std::unique_ptr<PellucamClient> client(new PellucamClient(std::move(memory)));
    if (!client->Claim()) return fail(E_OUTOFMEMORY);
    client->heartbeat_ = std::thread([c = client.get()] { c->HeartbeatLoop(); });
    if (status != nullptr) *status = S_OK;
    return client;
  } catch (...) {
    return fail(E_FAIL);
  }
}

PellucamClient::~PellucamClient() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (heartbeat_.joinable()) heartbeat_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  Release();
}

// Takes a free slot. Called with mutex_ held, or before the heartbeat thread exists.
bool PellucamClient::Claim() {
  uint8_t* base = memory_->data();
  PellucamClientSlot* slots = SegmentClients(base);
  for (uint32_t i = 0; i < kPellucamClientSlots; ++i) {
    uint32_t expected = kClientFree;
    if (!slots[i].state.compare_exchange_strong(expected, kClientClaiming, std::memory_order_acq_rel))
      continue;
    const uint64_t token = SegmentHeader(base)->nextToken.fetch_add(1, std::memory_order_relaxed) ^
                           (static_cast<uint64_t>(getpid()) << 40);
    slots[i].token.store(token, std::memory_order_relaxed);
    slots[i].pid.store(static_cast<int32_t>(getpid()), std::memory_order_relaxed);
    slots[i].requestedSize.store(requestedSize_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    slots[i].heartbeat.fetch_add(1, std::memory_order_relaxed);
    slots[i].state.store(kClientLive, std::memory_order_release);
    token_.store(token, std::memory_order_relaxed);
    slotIndex_.store(static_cast<int32_t>(i), std::memory_order_release);
    return true;
  }
  return false;
}

// Gives the slot back if it is still ours. Called with mutex_ held.
void PellucamClient::Release() {
  const int32_t i = slotIndex_.load(std::memory_order_acquire);
  if (i < 0) return;
  PellucamClientSlot& slot = SegmentClients(memory_->data())[i];
  if (slot.token.load(std::memory_order_acquire) == token_.load(std::memory_order_relaxed)) {
    slot.requestedSize.store(0, std::memory_order_relaxed);
    uint32_t expected = kClientLive;
    slot.state.compare_exchange_strong(expected, kClientFree, std::memory_order_acq_rel);
  }
  slotIndex_.store(-1, std::memory_order_release);
}

void PellucamClient::HeartbeatLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    const int32_t i = slotIndex_.load(std::memory_order_acquire);
    PellucamClientSlot* slots = SegmentClients(memory_->data());
    const bool ours =
        i >= 0 && slots[i].state.load(std::memory_order_acquire) == kClientLive &&
        slots[i].token.load(std::memory_order_acquire) == token_.load(std::memory_order_relaxed);
    if (ours) {
      slots[i].heartbeat.fetch_add(1, std::memory_order_release);
    } else if (!CameraClosed()) {
      // The producer freed our slot (we were stopped for a while): claim one again.
      slotIndex_.store(-1, std::memory_order_release);
      Claim();
    }
    wake_.wait_for(lock, std::chrono::milliseconds(kHeartbeatPeriodMs), [this] { return stop_; });
  }
}

HRESULT PellucamClient::RequestSize(int32_t width, int32_t height) {
  if (!PellucamSizeAllowed(width, height)) return E_INVALIDARG;
  const uint64_t size = PackSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  std::lock_guard<std::mutex> lock(mutex_);
  requestedSize_.store(size, std::memory_order_relaxed);
  const int32_t i = slotIndex_.load(std::memory_order_acquire);
  if (i >= 0) SegmentClients(memory_->data())[i].requestedSize.store(size, std::memory_order_release);
  return S_OK;
}

namespace {

// The newest frame of the segment at `base`: `consume` (when given) is handed its pixels where
// they lie, and runs again for a frame the producer came round to meanwhile. S_OK with `info`
// filled, S_FALSE before the first frame, E_FAIL for a frame that fails its checks or a
// producer that kept rewriting it.
HRESULT ReadNewest(uint8_t* base, PellucamClient::FrameConsumer consume, void* context,
                   PellucamFrameInfo* info) {
  std::memset(info, 0, sizeof(*info));
  const PellucamHeader* header = SegmentHeader(base);
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    const uint64_t latest = header->latestFrame.load(std::memory_order_acquire);
    if (latest == 0) return S_FALSE;
    const uint32_t index = static_cast<uint32_t>(latest % kPellucamFrameSlots);
    const PellucamFrameSlot& slot = SegmentFrames(base)[index];
    const uint64_t before = slot.sequence.load(std::memory_order_acquire);
    if ((before & 1u) != 0) continue;
    PellucamFrameInfo got{};
    got.delivery = header->deliveries.load(std::memory_order_acquire);
    got.frameNumber = slot.frameNumber.load(std::memory_order_relaxed);
    got.timePerFrame = slot.timePerFrame.load(std::memory_order_relaxed);
    got.timestampNs = slot.timestampNs.load(std::memory_order_relaxed);
    got.width = slot.width.load(std::memory_order_relaxed);
    const int32_t height = slot.height.load(std::memory_order_relaxed);
    got.stride = slot.stride.load(std::memory_order_relaxed);
    got.byteCount = slot.byteCount.load(std::memory_order_relaxed);
    const uint32_t bits = slot.bitCount.load(std::memory_order_relaxed);
    const int64_t absHeight = height < 0 ? -int64_t{height} : int64_t{height};
    got.height = static_cast<int32_t>(absHeight);
    got.bottomUp = height > 0;
    // Everything read from the segment is checked before it sizes a read of the pixels.
    const bool sane =
        bits == 32 && PellucamSizeAllowed(got.width, absHeight) && got.stride >= int64_t{got.width} * 4 &&
        int64_t{got.stride} * absHeight == int64_t{got.byteCount} && got.byteCount <= kPellucamFrameCapacity;
    if (sane && consume != nullptr) consume(context, SegmentPixels(base, index), got);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (slot.sequence.load(std::memory_order_relaxed) != before) continue;  // torn: the producer came round
    if (!sane) return E_FAIL;
    *info = got;
    return S_OK;
  }
  return E_FAIL;
}

}  // namespace

HRESULT PellucamClient::ReadFrame(uint8_t* buffer, size_t capacity, PellucamFrameInfo* info) {
  if (info == nullptr) return E_POINTER;
  struct Copy {
    uint8_t* buffer;
    size_t capacity;
  } copy{buffer, capacity};
  const HRESULT r = ReadNewest(
      memory_->data(),
      [](void* context, const uint8_t* pixels, const PellucamFrameInfo& got) {
        const Copy& c = *static_cast<const Copy*>(context);
        if (c.buffer != nullptr && got.byteCount <= c.capacity) std::memcpy(c.buffer, pixels, got.byteCount);
      },
      &copy, info);
  if (r == S_OK && (buffer == nullptr || info->byteCount > capacity)) return E_NOT_SUFFICIENT_BUFFER;
  return r;
}

HRESULT PellucamClient::ReadFrameWith(FrameConsumer consume, void* context, PellucamFrameInfo* info) {
  if (info == nullptr || consume == nullptr) return E_POINTER;
  return ReadNewest(memory_->data(), consume, context, info);
}

HRESULT PellucamClient::PeekNewest(PellucamFrameInfo* info) {
  if (info == nullptr) return E_POINTER;
  std::memset(info, 0, sizeof(*info));
  try {
    std::unique_ptr<SharedMemory> memory =
        SharedMemory::Open(SharedObjectName(kPellucamSegmentName), kPellucamTotalBytes, kPellucamTotalBytes);
    if (!memory) return E_FAIL;
    const PellucamHeader* header = SegmentHeader(memory->data());
    if (!SegmentHeaderValid(memory->data()) ||
        header->producerState.load(std::memory_order_acquire) != kProducerOpen ||
        !ProducerHold::Held(*memory)) {
      return E_FAIL;
    }
    return ReadNewest(memory->data(), nullptr, nullptr, info);
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT PellucamClient::WaitFrame(uint64_t afterFrame, uint32_t ms) {
  return WaitBeyond(SegmentHeader(memory_->data())->latestFrame, afterFrame, ms);
}

HRESULT PellucamClient::WaitDelivery(uint64_t afterDelivery, uint32_t ms) {
  return WaitBeyond(SegmentHeader(memory_->data())->deliveries, afterDelivery, ms);
}

HRESULT PellucamClient::WaitBeyond(const std::atomic<uint64_t>& counter, uint64_t after, uint32_t ms) {
  PellucamHeader* header = SegmentHeader(memory_->data());
  const uint64_t deadline = MonotonicMs() + ms;
  // Whether the producer died is asked of the kernel (a lock probe) now and then, not on
  // every wake-up.
  constexpr uint64_t kLivenessCheckMs = 250;
  uint64_t nextLivenessCheck = 0;
  for (;;) {
    if (counter.load(std::memory_order_acquire) != after) return S_OK;
    const uint64_t now = MonotonicMs();
    // A state other than open is a close, or damage that a live producer mends: the kernel
    // says which.
    const bool open = header->producerState.load(std::memory_order_acquire) == kProducerOpen;
    if (!open || now >= nextLivenessCheck) {
      if (CameraClosed()) return E_FAIL;
      nextLivenessCheck = now + kLivenessCheckMs;
    }
    if (now >= deadline) return S_FALSE;
    const uint64_t slice = std::min(deadline - now, nextLivenessCheck - now);
    header->waiters.fetch_add(1, std::memory_order_seq_cst);
    const uint32_t signal = header->frameSignal.load(std::memory_order_seq_cst);
    WaitResult r = WaitResult::kSignalled;
    if (counter.load(std::memory_order_acquire) == after) {
      r = FutexWait(&header->frameSignal, signal, static_cast<uint32_t>(slice));
    }
    header->waiters.fetch_sub(1, std::memory_order_seq_cst);
    if (r == WaitResult::kFailed) return E_FAIL;
  }
}

uint64_t PellucamClient::LatestFrameNumber() const {
  return SegmentHeader(memory_->data())->latestFrame.load(std::memory_order_acquire);
}

uint64_t PellucamClient::LatestDelivery() const {
  return SegmentHeader(memory_->data())->deliveries.load(std::memory_order_acquire);
}

bool PellucamClient::ProducerGone() const {
  return SegmentHeader(memory_->data())->producerState.load(std::memory_order_acquire) == kProducerOpen &&
         !ProducerHold::Held(*memory_);
}

bool PellucamClient::CameraClosed() const {
  // The producer ends its hold when it closes the camera and when it dies; a camera that was
  // removed or replaced (!StillNamed) or moved is gone for this client too. The state word
  // alone says nothing for sure: anyone can write it.
  const bool held = ProducerHold::Held(*memory_);
  // Nobody can use the segment of a producer that let go: its name goes. (A dead producer's
  // would stay in /dev/shm until another producer of this namespace started; on Windows a
  // mapping's name lives while any client holds it, and would keep the next producer from
  // making the camera.) A live producer's segment is never removed.
  if (!held) memory_->UnlinkIfOurs();
  return !held || !memory_->StillNamed() || CameraMoved();
}

bool PellucamClient::CameraMoved() const {
  // Marked so by its producer; or its name was taken away while the producer lives, which then
  // makes the camera anew. (A producer that closes marks the camera closed before its name goes.)
  const uint32_t state = SegmentHeader(memory_->data())->producerState.load(std::memory_order_acquire);
  return state == kProducerMoved ||
         (state != kProducerClosed && !memory_->StillNamed() && ProducerHold::Held(*memory_));
}

PellucamClient::Health PellucamClient::Inspect() {
  Health health;
  try {
    std::unique_ptr<SharedMemory> memory =
        SharedMemory::Open(SharedObjectName(kPellucamSegmentName), kPellucamTotalBytes, kPellucamTotalBytes);
    if (!memory) return health;
    health.present = true;
    const PellucamHeader* header = SegmentHeader(memory->data());
    health.whole = SegmentHeaderValid(memory->data()) &&
                   header->producerState.load(std::memory_order_acquire) == kProducerOpen;
    health.producerAlive = ProducerHold::Held(*memory);
    health.repairs = header->repairs.load(std::memory_order_acquire);
    health.rebuilds = header->rebuilds.load(std::memory_order_acquire);
    if (health.whole) health.deliveries = header->deliveries.load(std::memory_order_acquire);
  } catch (...) {
  }
  return health;
}

size_t PellucamClient::MaxFrameBytes() { return kPellucamFrameCapacity; }

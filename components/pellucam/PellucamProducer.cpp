// The producer side of the shared-memory camera: the driver functions the library calls.
// Threads: every function may be called from any thread; one mutex guards the open segment
// and the producer's view of its clients. SetImageData allocates nothing.
#include <fcntl.h>
#ifndef _WIN32
#include <sys/file.h>
#include <sys/mman.h>
#endif
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "components/pellucam/PellucamLayout.h"
#include "platform/ComponentTable.h"
#include "platform/Futex.h"
#include "platform/Os.h"
#include "platform/Pellucam.h"
#include "platform/SharedMemory.h"

namespace {

constexpr char16_t kDeviceName[] = u"Pellucam Virtual Camera";

// What the producer remembers of each client slot, in its own memory: the claim it saw last
// and when, by its own tick count, that claim's heartbeat last moved.
struct ClientView {
  bool tracked = false;
  uint64_t token = 0;
  uint32_t heartbeat = 0;
  uint32_t lastMoved = 0;
};

struct Producer {
  std::mutex mutex;
  std::unique_ptr<SharedMemory> memory;
  uint64_t frameNumber = 0;  // ours, never read back from the segment
  uint64_t slotSequence[kPellucamFrameSlots] = {};
  ClientView views[kPellucamClientSlots];
};

Producer& TheProducer() {
  static Producer producer;
  return producer;
}

// A live client's requested size, or 0 for a client that is gone, has asked for nothing, or
// asked for something no frame slot can hold. Frees slots that have gone stale.
uint64_t LiveClientSize(Producer& p, uint32_t i, bool* live) {
  *live = false;
  PellucamClientSlot& slot = SegmentClients(p.memory->data())[i];
  ClientView& view = p.views[i];
  const uint32_t state = slot.state.load(std::memory_order_acquire);
  if (state != kClientLive && state != kClientClaiming) {
    view.tracked = false;
    return 0;
  }
  const uint64_t token = slot.token.load(std::memory_order_acquire);
  const uint32_t heartbeat = slot.heartbeat.load(std::memory_order_acquire);
  const uint32_t now = TickCount();
  if (!view.tracked || view.token != token || view.heartbeat != heartbeat) {
    view = {true, token, heartbeat, now};
  } else if (now - view.lastMoved > kClientStaleMs) {
    // Gone, or stopped: free the slot. A client that comes back claims a slot again.
    uint32_t expected = state;
    slot.state.compare_exchange_strong(expected, kClientFree, std::memory_order_acq_rel);
    view.tracked = false;
    return 0;
  }
  if (state != kClientLive) return 0;
  *live = true;
  const uint64_t size = slot.requestedSize.load(std::memory_order_acquire);
  const uint32_t w = static_cast<uint32_t>(size >> 32);
  const uint32_t h = static_cast<uint32_t>(size);
  return PellucamSizeAllowed(w, h) ? size : 0;
}

int32_t Open() {
  Producer& p = TheProducer();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (p.memory) return S_OK;
  const std::string name = SharedObjectName(kPellucamSegmentName);
  if (name.empty()) return E_FAIL;
#ifdef _WIN32
  // A Windows mapping's name lives as long as its holders: while another producer lives the
  // name is taken and Create fails.
  std::unique_ptr<SharedMemory> memory = SharedMemory::Create(name, kPellucamTotalBytes);
  if (!memory) return E_FAIL;
#else
  // A segment whose producer still lives (it holds the lock) is not ours to replace.
  int existing = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (existing >= 0) {
    const bool busy = flock(existing, LOCK_EX | LOCK_NB) != 0;
    close(existing);
    if (busy) return E_FAIL;
  }
  std::unique_ptr<SharedMemory> memory = SharedMemory::Create(name, kPellucamTotalBytes);
  if (!memory || flock(memory->fd(), LOCK_EX | LOCK_NB) != 0) return E_FAIL;
#endif
  InitSegmentHeader(memory->data());
  p.memory = std::move(memory);
  p.frameNumber = 0;
  for (uint64_t& s : p.slotSequence) s = 0;
  for (ClientView& v : p.views) v = {};
  return S_OK;
}

void Close() {
  Producer& p = TheProducer();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (!p.memory) return;
  PellucamHeader* h = SegmentHeader(p.memory->data());
  h->producerState.store(kProducerClosed, std::memory_order_release);
  h->frameSignal.fetch_add(1, std::memory_order_release);
  FutexWakeAll(&h->frameSignal);
  p.memory->UnlinkIfOurs();
  p.memory.reset();
}

HRESULT GetFormatList(VideoFormatRecord* list, uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  const uint32_t capacity = list != nullptr ? *count : 0;
  *count = 0;
  Producer& p = TheProducer();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (!p.memory) return E_FAIL;
  uint32_t n = 0;
  for (uint32_t i = 0; i < kPellucamClientSlots; ++i) {
    bool live = false;
    const uint64_t size = LiveClientSize(p, i, &live);
    if (size == 0) continue;
    if (list != nullptr) {
      if (n >= capacity) break;
      VideoFormatRecord& r = list[n];
      std::memset(&r, 0, sizeof(r));
      const int32_t w = static_cast<int32_t>(size >> 32);
      const int32_t h = static_cast<int32_t>(size & 0xFFFFFFFFu);
      r.rcSource = {0, 0, w, h};
      r.rcTarget = {0, 0, w, h};
      r.AvgTimePerFrame = 333333;  // 30 frames a second
      r.dwPictAspectRatioX = static_cast<uint32_t>(w);
      r.dwPictAspectRatioY = static_cast<uint32_t>(h);
      r.bmiHeader.biSize = sizeof(BitmapInfoHeader);
      r.bmiHeader.biWidth = w;
      r.bmiHeader.biHeight = h;
      r.bmiHeader.biPlanes = 1;
      r.bmiHeader.biBitCount = 32;
      r.bmiHeader.biSizeImage = static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * 4u;
    }
    ++n;
  }
  *count = n;
  return S_OK;
}

HRESULT SetImageData(const VideoFormatRecord* format, const uint8_t* pixels, uint32_t byteCount) {
  if (format == nullptr || pixels == nullptr) return E_POINTER;
  const BitmapInfoHeader& bmi = format->bmiHeader;
  const int64_t w = bmi.biWidth;
  const int64_t h = bmi.biHeight < 0 ? -int64_t{bmi.biHeight} : int64_t{bmi.biHeight};
  if (bmi.biBitCount != 32 || bmi.biCompression != 0 || !PellucamSizeAllowed(w, h)) return E_INVALIDARG;
  // Rows may be padded, but the bytes must be whole rows of at least the image's width.
  if (byteCount % h != 0 || byteCount / h < w * 4 || byteCount > kPellucamFrameCapacity) return E_INVALIDARG;
  const int32_t stride = static_cast<int32_t>(byteCount / h);

  Producer& p = TheProducer();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (!p.memory) return E_FAIL;
  uint8_t* base = p.memory->data();
  const uint64_t number = p.frameNumber + 1;
  const uint32_t index = static_cast<uint32_t>(number % kPellucamFrameSlots);
  PellucamFrameSlot& slot = SegmentFrames(base)[index];
  uint64_t& sequence = p.slotSequence[index];

  slot.sequence.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  slot.frameNumber.store(number, std::memory_order_relaxed);
  slot.width.store(static_cast<int32_t>(w), std::memory_order_relaxed);
  slot.height.store(bmi.biHeight, std::memory_order_relaxed);
  slot.stride.store(stride, std::memory_order_relaxed);
  slot.byteCount.store(byteCount, std::memory_order_relaxed);
  slot.bitCount.store(32, std::memory_order_relaxed);
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  slot.timestampNs.store(static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec),
                         std::memory_order_relaxed);
  std::memcpy(SegmentPixels(base, index), pixels, byteCount);
  sequence += 2;
  slot.sequence.store(sequence, std::memory_order_release);

  p.frameNumber = number;
  PellucamHeader* header = SegmentHeader(base);
  header->latestFrame.store(number, std::memory_order_release);
  // Paired with the client's waiters increment: either it sees the new signal or we see it.
  header->frameSignal.fetch_add(1, std::memory_order_seq_cst);
  if (header->waiters.load(std::memory_order_seq_cst) != 0) FutexWakeAll(&header->frameSignal);
  return S_OK;
}

HRESULT UsingCheck(int32_t* count) {
  if (count == nullptr) return E_POINTER;
  Producer& p = TheProducer();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (!p.memory) return E_FAIL;
  int32_t n = 0;
  for (uint32_t i = 0; i < kPellucamClientSlots; ++i) {
    bool live = false;
    LiveClientSize(p, i, &live);
    if (live) ++n;
  }
  *count = n;
  return S_OK;
}

HRESULT GetDeviceName(char16_t* buffer, uintptr_t capacity) {
  if (buffer == nullptr) return E_POINTER;
  constexpr uintptr_t needed = sizeof(kDeviceName) / sizeof(char16_t);  // with the terminator
  if (capacity < needed) {
    if (capacity > 0) buffer[0] = u'\0';
    return E_NOT_SUFFICIENT_BUFFER;
  }
  std::memcpy(buffer, kDeviceName, sizeof(kDeviceName));
  return S_OK;
}

// Nothing may escape into the library: every entry is noexcept and catches.
template <typename F>
auto Guarded(F f, decltype(f()) onThrow) noexcept -> decltype(f()) {
  try {
    return f();
  } catch (...) {
    return onThrow;
  }
}

const PellucamApi kRealPellucam = {
    [] { return Guarded([] { return Open(); }, E_FAIL); },
    [] {
      try {
        Close();
      } catch (...) {
      }
    },
    [](VideoFormatRecord* list, uint32_t* count) {
      return Guarded([&] { return GetFormatList(list, count); }, E_FAIL);
    },
    [](const VideoFormatRecord* format, const uint8_t* pixels, uint32_t byteCount) {
      return Guarded([&] { return SetImageData(format, pixels, byteCount); }, E_FAIL);
    },
    [](int32_t* count) { return Guarded([&] { return UsingCheck(count); }, E_FAIL); },
    [](char16_t* buffer, uintptr_t capacity) {
      return Guarded([&] { return GetDeviceName(buffer, capacity); }, E_FAIL);
    },
};

}  // namespace

void InstallRealPellucam() { Component<PellucamApi>::Install(&kRealPellucam); }

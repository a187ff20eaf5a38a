// The producer side of the camera: the driver functions the library calls. One camera, two
// back ends behind the same functions: the shared-memory camera (always) and, on Linux, the
// PipeWire node (when a daemon is reachable). Clients of both count for the format list and the
// number of users; every frame goes to both, and the delivery clock repeats the newest frame
// to both while nothing new comes.
// A frame reaches the shared-memory camera either by a copy (SetImageData from the caller's
// memory) or in place: LendImageBuffer lends the slot the next frame goes into, the caller
// composes the frame there, and SetImageData from that slot only publishes it. The PipeWire
// consumers' buffers are then written from the published slot, converted to their format, so
// a frame composed in place costs the producer at most one pass over it.
// Any process of the user can write the camera's segment: the producer mends a damaged
// header whenever it touches the camera, and at each format poll it also checks that the
// segment still has its name, making the camera anew (with its newest frame) when it lost it.
// Threads: every function may be called from any thread; one mutex guards the back ends, the
// lend and the frame interval. Lock order: the producer's mutex, then PipeWire's loop lock,
// then the clock's. SetImageData and LendImageBuffer allocate nothing in steady state.
#include <time.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "components/pellucam/CameraName.h"
#include "components/pellucam/CameraProblem.h"
#include "components/pellucam/DeliveryClock.h"
#include "components/pellucam/SharedMemoryCamera.h"
#include "platform/ComponentTable.h"
#include "platform/NeverDestroyed.h"
#include "platform/Os.h"
#include "platform/Pellucam.h"
#include "platform/ThreadAnnotations.h"

#ifdef KVX_PELLUCAM_PIPEWIRE
#include "components/pellucam/PipeWireCamera.h"
#else
// Where there is no PipeWire (Windows) the back end is never there, as on a Linux machine
// without a daemon: Start gives none, and nothing else is called.
class PipeWireCamera {
 public:
  static std::unique_ptr<PipeWireCamera> Start(const std::function<void()>&) { return nullptr; }
  void Deliver(const CameraFrame&) {}
  int32_t Consumers() { return 0; }
  bool ConsumerSize(int32_t*, int32_t*) { return false; }
};
#endif

namespace {

uint64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

struct Producer {
  std::mutex mutex;
  std::unique_ptr<SharedMemoryCamera> memory KVX_GUARDED_BY(mutex);
  std::unique_ptr<PipeWireCamera> pipewire KVX_GUARDED_BY(mutex);
  FrameInterval interval KVX_GUARDED_BY(mutex);
  // The slot of `memory` that is lent out, until the frame in it is published or the lend is
  // ended; only that frame may be published meanwhile.
  bool lent KVX_GUARDED_BY(mutex) = false;
  // Cameras closed while their slot was lent: the borrower may still be writing into it, so
  // their mappings stay for the life of the process (the names are gone, clients see them
  // closed).
  std::vector<std::unique_ptr<SharedMemoryCamera>> retired KVX_GUARDED_BY(mutex);
  // How often the header was found damaged and the camera made anew, for the clients to see.
  uint32_t repairs KVX_GUARDED_BY(mutex) = 0;
  uint32_t rebuilds KVX_GUARDED_BY(mutex) = 0;
  // Called with `mutex` held and a camera: mends a damaged header, and with `checkName` makes
  // the camera anew when its segment lost its name.
  void Mend(bool checkName) KVX_REQUIRES(mutex);
  void Rebuild() KVX_REQUIRES(mutex);
  // Declared last so that it is destroyed first: its thread may be waiting for `mutex`.
  DeliveryClock clock{[this] { Repeat(); }};

  void Repeat() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!memory) return;
    Mend(false);
    memory->Repeat(MonotonicNs());
    CameraFrame newest;
    if (pipewire && memory->Newest(&newest)) pipewire->Deliver(newest);
  }
};

void Producer::Mend(bool checkName) {
  if (memory->MendHeader()) {
    memory->SetHistory(++repairs, rebuilds);
    DebugOutput(
        "Pellucam: the camera's shared memory was changed by another process; its header is written again\n");
  }
  if (checkName && !memory->StillNamed()) Rebuild();
}

void Producer::Rebuild() {
  std::unique_ptr<SharedMemoryCamera> fresh = SharedMemoryCamera::Create();
  if (!fresh) {
    // Another producer has the name now, or there is no memory: the next poll tries again.
    DebugOutput("Pellucam: the camera's shared memory was removed and cannot be made again\n");
    return;
  }
  fresh->SetHistory(repairs, ++rebuilds);
  CameraFrame newest;
  if (memory->Newest(&newest)) {
    // The clients that come back find the picture they had (a still one may not change).
    const uint32_t bytes = static_cast<uint32_t>(newest.stride) * static_cast<uint32_t>(newest.height);
    std::memcpy(fresh->TakeSlot(), newest.pixels, bytes);
    fresh->Publish(newest, bytes);
  }
  memory->Close(kProducerMoved);
  // A borrower may still be writing into the old camera's slot: its mapping stays.
  if (lent) retired.push_back(std::move(memory));
  memory = std::move(fresh);
  lent = false;
  DebugOutput(
      "Pellucam: the camera's shared memory was removed by another process; the camera is made anew\n");
}

void CloseProducer(bool keepMapping);

// Closes the camera when the process exits without PellucamClose, as the producer's own end
// would, but keeps its mapping: a worker that KVX_Release gave up on may still be composing a
// frame in it while the static objects go.
struct CloseAtExit {
  ~CloseAtExit() { CloseProducer(true); }
};

Producer& TheProducer() {
  // Never destroyed, for the same worker; the closing above takes its place at exit, in the
  // order a static producer would have gone.
  static NeverDestroyed<Producer> producer;
  static CloseAtExit closeAtExit;
  return *producer;
}

int32_t Open() {
  Producer& p = TheProducer();
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.memory) return S_OK;
    p.memory = SharedMemoryCamera::Create();
    if (!p.memory) {
      DebugOutput("Pellucam: " + DescribeCameraProblem(errno) + "\n");
      return E_FAIL;
    }
    p.repairs = 0;
    p.rebuilds = 0;
    p.interval.Reset();
    // A consumer that starts wants the current frame now: the clock delivers it.
    p.pipewire = PipeWireCamera::Start([&p] { p.clock.Kick(); });
  }
  // The clock's thread starts with the first frame: until then there is nothing to repeat
  // (and a process that forks between opening the camera and its first frame forks with no
  // thread of ours).
  return S_OK;
}

// Closes the camera for its clients and ends its threads. A mapping whose slot is lent (or all
// of them, with `keepMapping`) stays for the life of the process.
void CloseProducer(bool keepMapping) {
  Producer& p = TheProducer();
  std::unique_ptr<PipeWireCamera> pipewire;
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    pipewire = std::move(p.pipewire);
    if (p.memory && (p.lent || keepMapping)) {
      p.memory->Close();
      p.retired.push_back(std::move(p.memory));
    }
    p.memory.reset();
    p.lent = false;
  }
  // Without the lock, which a repeat may be waiting for; with the memory gone no frame can
  // start the clock again.
  p.clock.Stop();
  // Outside the lock: its loop thread may be calling the clock.
  pipewire.reset();
}

void FillFormat(VideoFormatRecord& r, int32_t w, int32_t h) {
  std::memset(&r, 0, sizeof(r));
  r.rcSource = {0, 0, w, h};
  r.rcTarget = {0, 0, w, h};
  r.AvgTimePerFrame = kDefaultTimePerFrame;
  r.dwPictAspectRatioX = static_cast<uint32_t>(w);
  r.dwPictAspectRatioY = static_cast<uint32_t>(h);
  r.bmiHeader.biSize = sizeof(BitmapInfoHeader);
  r.bmiHeader.biWidth = w;
  r.bmiHeader.biHeight = h;
  r.bmiHeader.biPlanes = 1;
  r.bmiHeader.biBitCount = 32;
  r.bmiHeader.biSizeImage = static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * 4u;
}

// Every size a client of either back end asks for; a PipeWire consumer counts like a
// shared-memory client asking the size it chose.
HRESULT GetFormatList(VideoFormatRecord* list, uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  const uint32_t capacity = list != nullptr ? *count : 0;
  *count = 0;
  Producer& p = TheProducer();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (!p.memory) return E_FAIL;
  p.Mend(true);
  const SharedMemoryCamera::ClientScan scan = p.memory->ScanClients();
  uint32_t n = 0;
  auto add = [&](int32_t w, int32_t h) {
    if (list != nullptr) {
      if (n >= capacity) return;
      FillFormat(list[n], w, h);
    }
    ++n;
  };
  for (uint32_t i = 0; i < scan.sized; ++i) {
    add(static_cast<int32_t>(scan.sizes[i] >> 32), static_cast<int32_t>(scan.sizes[i] & 0xFFFFFFFFu));
  }
  int32_t w = 0;
  int32_t h = 0;
  if (p.pipewire && p.pipewire->ConsumerSize(&w, &h)) add(w, h);
  *count = n;
  return S_OK;
}

// The format's size when the camera can carry frames of it: 32 bits, uncompressed, within
// the frame slot.
bool FrameSize(const VideoFormatRecord& format, int64_t* width, int64_t* height) {
  const BitmapInfoHeader& bmi = format.bmiHeader;
  *width = bmi.biWidth;
  *height = bmi.biHeight < 0 ? -int64_t{bmi.biHeight} : int64_t{bmi.biHeight};
  return bmi.biBitCount == 32 && bmi.biCompression == 0 && PellucamSizeAllowed(*width, *height);
}

HRESULT SetImageData(const VideoFormatRecord* format, const uint8_t* pixels, uint32_t byteCount) {
  if (format == nullptr || pixels == nullptr) return E_POINTER;
  int64_t w = 0;
  int64_t h = 0;
  if (!FrameSize(*format, &w, &h)) return E_INVALIDARG;
  // Rows may be padded, but the bytes must be whole rows of at least the image's width.
  if (byteCount % h != 0 || byteCount / h < w * 4 || byteCount > kPellucamFrameCapacity) return E_INVALIDARG;

  Producer& p = TheProducer();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (!p.memory) return E_FAIL;
  p.Mend(false);
  uint8_t* slot = p.memory->TakeSlot();
  // While the slot is lent, its borrower is writing there: no other frame goes in.
  if (p.lent && pixels != slot) return E_FAIL;
  CameraFrame frame;
  frame.width = static_cast<int32_t>(w);
  frame.height = static_cast<int32_t>(h);
  frame.bottomUp = format->bmiHeader.biHeight > 0;
  frame.stride = static_cast<int32_t>(byteCount / h);
  frame.timePerFrame = p.interval.Next(format->AvgTimePerFrame, MonotonicNs());
  // A frame composed in the slot is there already. (memmove: pixels that lie partly in the
  // slot are still read before they are overwritten.)
  if (pixels != slot) std::memmove(slot, pixels, byteCount);
  p.lent = false;
  p.memory->Publish(frame, byteCount);
  // The consumers' buffers are written from the published slot: it stays as it is until the
  // slot after next is taken, which waits for this lock.
  if (p.pipewire && p.memory->Newest(&frame)) p.pipewire->Deliver(frame);
  p.clock.Start();  // at once when it runs
  p.clock.Published(frame.timePerFrame);
  return S_OK;
}

HRESULT LendImageBuffer(const VideoFormatRecord* format, uint8_t** pixels, uint32_t* capacity) {
  Producer& p = TheProducer();
  if (format == nullptr) {
    // The borrower gives the slot back unpublished; it stays the next frame's.
    std::lock_guard<std::mutex> lock(p.mutex);
    const bool wasLent = p.lent;
    p.lent = false;
    return wasLent ? S_OK : S_FALSE;
  }
  if (pixels == nullptr || capacity == nullptr) return E_POINTER;
  *pixels = nullptr;
  *capacity = 0;
  int64_t w = 0;
  int64_t h = 0;
  if (!FrameSize(*format, &w, &h)) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(p.mutex);
  if (!p.memory || p.lent) return E_FAIL;
  *pixels = p.memory->TakeSlot();
  *capacity = kPellucamFrameCapacity;
  p.lent = true;
  return S_OK;
}

HRESULT UsingCheck(int32_t* count) {
  if (count == nullptr) return E_POINTER;
  Producer& p = TheProducer();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (!p.memory) return E_FAIL;
  int32_t n = p.memory->ScanClients().live;
  if (p.pipewire) n += p.pipewire->Consumers();
  *count = n;
  return S_OK;
}

HRESULT GetDeviceName(char16_t* buffer, uintptr_t capacity) {
  if (buffer == nullptr) return E_POINTER;
  constexpr uintptr_t needed = sizeof(kPellucamDeviceName) / sizeof(char16_t);  // with the terminator
  if (capacity < needed) {
    if (capacity > 0) buffer[0] = u'\0';
    return E_NOT_SUFFICIENT_BUFFER;
  }
  std::memcpy(buffer, kPellucamDeviceName, sizeof(kPellucamDeviceName));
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
        CloseProducer(false);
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
    [](const VideoFormatRecord* format, uint8_t** pixels, uint32_t* capacity) {
      return Guarded([&] { return LendImageBuffer(format, pixels, capacity); }, E_FAIL);
    },
};

}  // namespace

// Loading only fills the table: the camera's shared memory is first touched by Open (which
// replaces a segment a killed producer left behind) and by the clients.
void InstallRealPellucam() { Component<PellucamApi>::Install(&kRealPellucam); }

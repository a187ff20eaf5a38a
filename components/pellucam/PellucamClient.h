// The client side of the shared-memory camera, for tools and tests: open the camera, ask for
// a size, read the newest frame without tearing, wait for the next delivery, close.
// The camera delivers at its nominal rate: a new frame, or the newest one again while nothing
// new comes (a still picture). A client that opens reads the current frame at once.
// Threads: one thread uses a client at a time; the client runs one heartbeat thread of its
// own, which touches only its slot's atomics. Destroying the client closes it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Result.h"
#include "platform/ThreadAnnotations.h"

class SharedMemory;

struct PellucamFrameInfo {
  uint64_t frameNumber;  // 1 for the first frame the producer published, then one more each
  uint64_t delivery;     // the camera's deliveries when it was read (repeats count)
  uint64_t timestampNs;  // CLOCK_MONOTONIC when the producer published it
  int64_t timePerFrame;  // the camera's nominal frame interval, 100 ns units
  int32_t width;
  int32_t height;      // always positive
  bool bottomUp;       // the first stored row is the picture's bottom row
  int32_t stride;      // bytes from one stored row to the next
  uint32_t byteCount;  // stride x height
};

class PellucamClient {
 public:
  // Null when no camera is open (no producer), the segment fails its checks, or all client
  // slots are taken; `status` (optional) says which: E_FAIL, E_INVALIDARG, E_OUTOFMEMORY.
  static std::unique_ptr<PellucamClient> Open(HRESULT* status = nullptr);
  ~PellucamClient();
  PellucamClient(const PellucamClient&) = delete;
  PellucamClient& operator=(const PellucamClient&) = delete;

  // States the size this client wants (32 bits a pixel). E_INVALIDARG for sizes the camera
  // cannot carry: a side outside 1..4096 or more than 1920 x 1080 pixels.
  HRESULT RequestSize(int32_t width, int32_t height);

  // Copies the newest frame into `buffer`. S_OK with `info` filled; S_FALSE when no frame has
  // been published yet; E_NOT_SUFFICIENT_BUFFER (0x8007007A) when `capacity` is below the
  // frame's byteCount (`info` still tells the size); E_FAIL when the segment holds a frame
  // that fails its checks or the producer kept rewriting it.
  HRESULT ReadFrame(uint8_t* buffer, size_t capacity, PellucamFrameInfo* info);

  // Hands the newest frame's pixels where they lie in the camera's memory (byteCount bytes, as
  // `info` lays them out) to `consume`, which reads them once into memory of its own, so that a
  // client converting frames needs no copy first. The frame is checked for tearing after the
  // call: a frame the producer came round to meanwhile is handed over again, and only what the
  // last call took counts. Answers as ReadFrame (S_OK, S_FALSE, E_FAIL), with `info` filled
  // on S_OK.
  using FrameConsumer = void (*)(void* context, const uint8_t* pixels, const PellucamFrameInfo& info);
  HRESULT ReadFrameWith(FrameConsumer consume, void* context, PellucamFrameInfo* info);

  // The newest frame's description (its pixels are not read) of the camera now running,
  // without becoming its client: S_OK with `info` filled; S_FALSE when it has published no
  // frame yet; E_FAIL when no producer runs or the segment fails its checks.
  static HRESULT PeekNewest(PellucamFrameInfo* info);

  // Waits at most `ms` for a frame other than `afterFrame` (0: any frame so far). S_OK when
  // there is one, S_FALSE on timeout, E_FAIL when the camera was closed or the wait failed.
  HRESULT WaitFrame(uint64_t afterFrame, uint32_t ms);
  // Waits at most `ms` for a delivery other than `afterDelivery` (0: any delivery so far), new
  // frame or repeat; answers as WaitFrame. A camera whose producer has gone delivers nothing.
  // (Other, not only later: a count someone changed in the segment moves again at the next
  // delivery, whichever way it was moved.)
  HRESULT WaitDelivery(uint64_t afterDelivery, uint32_t ms);

  uint64_t LatestFrameNumber() const;
  uint64_t LatestDelivery() const;
  // True once the producer closed the camera, replaced its segment or died; open again then.
  // The segment of a producer that died is removed; a segment whose producer still holds it
  // never is, whatever its header says.
  bool CameraClosed() const;
  // True when the producer died without closing the camera (it was killed, say).
  bool ProducerGone() const;
  // True when the producer made the camera anew in another segment, or is about to (the
  // segment lost its name while the producer lives): open it again.
  bool CameraMoved() const;

  // What a look at the camera's segment finds, without opening it as a client.
  struct Health {
    bool present = false;  // a segment of the camera's name and size, this user's own
    bool whole = false;    // its header is one this build writes, with its producer open
    bool producerAlive = false;
    uint32_t repairs = 0;     // the producer found the header damaged and wrote it again
    uint32_t rebuilds = 0;    // the producer made the camera anew after its segment was removed
    uint64_t deliveries = 0;  // frames delivered so far, repeats included (of a whole header)
  };
  static Health Inspect();

  // The largest frame a camera carries, in bytes.
  static size_t MaxFrameBytes();

 private:
  explicit PellucamClient(std::unique_ptr<SharedMemory> memory);
  bool Claim();
  void Release() KVX_REQUIRES(mutex_);
  void HeartbeatLoop();
  // Waits until `counter` (a field of the header) exceeds `after`.
  HRESULT WaitBeyond(const std::atomic<uint64_t>& counter, uint64_t after, uint32_t ms);

  std::unique_ptr<SharedMemory> memory_;
  std::atomic<uint64_t> requestedSize_{0};
  std::atomic<int32_t> slotIndex_{-1};  // written only by the owning thread or the heartbeat under mutex_
  std::atomic<uint64_t> token_{0};
  std::mutex mutex_;  // guards claiming and releasing the slot, and stop_
  std::condition_variable wake_;
  bool stop_ KVX_GUARDED_BY(mutex_) = false;
  std::thread heartbeat_;
};

// The shared-memory back end of the camera's producer: it owns the segment that clients in
// other processes map (see PellucamLayout.h), tracks the clients' slots, and publishes frames
// and repeats. Frames are written in place: TakeSlot hands out the pixel area the next frame
// goes into, Publish makes it the newest frame. Between the two the slot may be written for as
// long as a frame takes to compose; clients read only the newest slot, and the repeats go on.
// Threads: used under the producer's lock only; clients touch the segment through atomics.
#pragma once

#include <cstdint>
#include <memory>

#include "components/pellucam/CameraFrame.h"
#include "components/pellucam/PellucamLayout.h"
#include "platform/Result.h"

class ProducerHold;
class SharedMemory;

class SharedMemoryCamera {
 public:
  // Creates the segment, replacing one whose producer is gone. Null when a producer still
  // lives (errno EBUSY) or the segment cannot be made (errno as SharedMemory::Create sets it;
  // DescribeCameraProblem in CameraProblem.h turns it into a sentence).
  static std::unique_ptr<SharedMemoryCamera> Create();
  // Closes (below); the mapping goes with the object.
  ~SharedMemoryCamera();
  SharedMemoryCamera(const SharedMemoryCamera&) = delete;
  SharedMemoryCamera& operator=(const SharedMemoryCamera&) = delete;

  // The clients that live now and the sizes they asked for (only sizes a frame slot can
  // carry). Frees the slots of clients whose heartbeat stopped.
  struct ClientScan {
    int32_t live = 0;
    uint32_t sized = 0;
    uint64_t sizes[kPellucamClientSlots] = {};  // width << 32 | height
  };
  ClientScan ScanClients();

  // The pixel area (kPellucamFrameCapacity bytes) the next frame is written into. Readers
  // of that slot see it as being rewritten until Publish.
  uint8_t* TakeSlot();
  // Publishes the slot taken last as the newest frame, and delivers it. `frame.pixels` is
  // ignored; the rest describes what was written. Returns the frame's number.
  uint64_t Publish(const CameraFrame& frame, uint32_t byteCount);
  // Delivers the newest frame again (nothing new came within the frame interval), also while
  // the next frame is being written into its slot.
  void Repeat(uint64_t nowNs);
  // Marks the camera closed (or, with kProducerMoved, moved to a new segment), wakes every
  // waiting client, removes the segment's name if it is still this camera's and ends the
  // producer's hold; the mapping stays valid while the object lives. Once is enough; again
  // does nothing.
  void Close(uint32_t state = kProducerClosed);
  // Compares what this producer wrote in the header with what is there, and writes it again
  // when it differs. True when it was damaged (it is whole again now).
  bool MendHeader();
  // False once the segment's name has been removed or given to another segment.
  bool StillNamed() const;
  // The counts the header carries for the clients to see.
  void SetHistory(uint32_t repairs, uint32_t rebuilds);
  // The newest frame, its pixels in the segment; false before the first.
  bool Newest(CameraFrame* frame) const;

 private:
  SharedMemoryCamera(std::unique_ptr<SharedMemory> memory, std::unique_ptr<ProducerHold> hold);
  void Deliver(uint64_t nowNs);

  // What the producer remembers of each client slot, in its own memory: the claim it saw
  // last and when, by its own tick count, that claim's heartbeat last moved.
  struct ClientView {
    bool tracked = false;
    uint64_t token = 0;
    uint32_t heartbeat = 0;
    uint32_t lastMoved = 0;
  };
  uint64_t LiveClientSize(uint32_t i, bool* live);

  std::unique_ptr<SharedMemory> memory_;
  std::unique_ptr<ProducerHold> hold_;  // null once closed
  uint64_t frameNumber_ = 0;            // ours, never read back from the segment
  uint64_t deliveries_ = 0;
  uint32_t pid_ = 0;
  uint32_t repairs_ = 0;
  uint32_t rebuilds_ = 0;
  bool closed_ = false;
  uint32_t takenSlot_ = 0;
  bool slotTaken_ = false;
  uint64_t slotSequence_[kPellucamFrameSlots] = {};
  CameraFrame newest_;  // the newest frame's description (pixels point into the segment)
  ClientView views_[kPellucamClientSlots];
};

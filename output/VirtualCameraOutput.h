// The one object that talks to the virtual camera driver: opens it when the library starts,
// tells the engine which frame size the camera's clients use, and hands it every composed
// frame. Driver calls that touch the shared format and frame data are bracketed by the
// cross-process event the driver's service creates.
// A driver that lends its own memory for the next frame (the table's extension) gets frames
// composed in place: LendFrame points a FrameBuffer at that memory, the engine composes into
// it, and PushFrame hands the same memory back through PellucamSetImageData, which then only
// publishes it. With a driver that lends nothing every frame is copied in as before.
// The driver is opened for the first output that opens and closed with the last that closes.
// Threads: Open and Close on the host thread (KVX_Initialize, KVX_Release), Close on the worker
// when KVX_Release gave up on it; QueryOutputSize, LendFrame, ReturnFrame, ForgetLentFrames
// and PushFrame on the worker.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/Result.h"
#include "platform/VideoFormatRecord.h"

class FrameBuffer;
class NamedEvent;

class VirtualCameraOutput {
 public:
  // Opens the named event by name; null when there is none. Tests stand in their own.
  using EventOpener = std::unique_ptr<NamedEvent> (*)(std::string_view name);

  VirtualCameraOutput();
  explicit VirtualCameraOutput(EventOpener openEvent);
  ~VirtualCameraOutput();  // closes
  VirtualCameraOutput(const VirtualCameraOutput&) = delete;
  VirtualCameraOutput& operator=(const VirtualCameraOutput&) = delete;

  // 1 on success, 0 when the driver cannot be opened.
  [[nodiscard]] int32_t Open();
  // Closes what Open opened; again, or without an Open, it only drops the event.
  void Close();
  // The widest format wider than 320 that the camera's clients use, else 320 x 240.
  void QueryOutputSize(int32_t* width, int32_t* height);
  // Publishes the 32-bit frame; E_FAIL for a buffer without pixels. A frame in lent memory is
  // published in place; a lent frame left unpublished (another buffer pushed, a frame refused)
  // is given back.
  [[nodiscard]] HRESULT PushFrame(FrameBuffer* frames);
  // The driver's memory for the next frame, when it lends some: `frames` is made to show it at
  // width x height, laid out as a fresh output buffer, with whatever that memory held;
  // `unwritten` says whether no frame was composed there since ForgetLentFrames at this size
  // (it then holds what an unprepared buffer would, and is to be cleared). False, with
  // `frames` untouched, when the driver lends nothing or no memory for that size.
  bool LendFrame(FrameBuffer* frames, int32_t width, int32_t height, bool* unwritten);
  // Gives a lent frame back unpublished; nothing happens when none is out.
  void ReturnFrame();
  // From now on, lent memory counts as unwritten until its next frame (the output buffer was
  // prepared afresh).
  void ForgetLentFrames() { ++lendGeneration_; }
  // The engine's frame interval, in milliseconds, stated with every frame that follows (the
  // record's time per frame) so that the camera knows its nominal rate; 0 states none.
  void SetFrameInterval(uint32_t ms) { frameIntervalMs_ = ms; }

  // Wait limits of the shared-data bracket, in milliseconds.
  static constexpr uint32_t kQueryWaitMs = 500;
  static constexpr uint32_t kFrameWaitMs = 50;
  // The event shared with the camera's service process.
  static constexpr const char* kServiceEventName = "QuorvanKvxSvrMutexEvent";

 private:
  // The bracket around driver calls that touch the shared data.
  void EnterShared(uint32_t waitMs);
  void LeaveShared();
  // Room for `count` records in formats_; false when it cannot be had.
  bool ReserveFormats(uint32_t count);
  // frameFormat_ for a 32-bit frame of width x height (both at least 0, bytes within 32 bits).
  void DescribeFrame(int32_t width, int32_t height);
  // Whether `pixels` held no frame composed since ForgetLentFrames at width x height, and
  // remembers that one is now (worker).
  bool FirstLendSince(const uint8_t* pixels, int32_t width, int32_t height);

  EventOpener openEvent_;
  bool opened_ = false;  // this output counts among the driver's users
  std::unique_ptr<NamedEvent> serviceEvent_;
  VideoFormatRecord frameFormat_;           // zero apart from the fields PushFrame sets
  std::vector<VideoFormatRecord> formats_;  // the clients' formats, kept between polls (worker)
  uint32_t frameIntervalMs_ = 0;
  // The driver's memory lent now, until it is published or given back (worker).
  const uint8_t* lentPixels_ = nullptr;
  // The driver's memories lent so far in this generation, and at what size. A driver lends a
  // few in turn (the camera's frame slots); one beyond these pushes the oldest out, which is
  // then cleared again on its next lend.
  struct LentMemory {
    const uint8_t* pixels = nullptr;
    uint64_t generation = 0;
    int32_t width = 0;
    int32_t height = 0;
  };
  static constexpr int kRememberedLends = 4;
  LentMemory lends_[kRememberedLends];
  int nextLend_ = 0;
  uint64_t lendGeneration_ = 1;
};

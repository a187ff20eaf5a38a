// The one object that talks to the virtual camera driver: opens it when the library starts,
// tells the engine which frame size the camera's clients use, and hands it every composed
// frame. Driver calls that touch the shared format and frame data are bracketed by the
// cross-process event the driver's service creates.
// Threads: Open and Close on the host thread (KVX_Initialize, KVX_Release); QueryOutputSize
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
  int32_t Open();
  void Close();
  // The widest format wider than 320 that the camera's clients use, else 320 x 240.
  void QueryOutputSize(int32_t* width, int32_t* height);
  // Publishes the 32-bit frame; E_FAIL for a buffer without pixels.
  HRESULT PushFrame(FrameBuffer* frames);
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

  EventOpener openEvent_;
  std::unique_ptr<NamedEvent> serviceEvent_;
  VideoFormatRecord frameFormat_;  // zero apart from the fields PushFrame sets
  std::vector<VideoFormatRecord> formats_;  // the clients' formats, kept between polls (worker)
  uint32_t frameIntervalMs_ = 0;
};

// The PipeWire back end of the camera's producer: whenever a PipeWire daemon is reachable it
// publishes the camera as a Video/Source node (media.role Camera, node.name "pellucam", or
// "pellucam-<PELLUCAM_NAMESPACE>" when that is set) that browsers and call programs open.
// Consumers get BGRx, YUY2 or I420 at any size from 320 x 240 to 1920 x 1080, the camera's
// current size and rate offered first; frames are converted (libyuv; BGRx rows copied)
// straight into PipeWire's shared buffers, one pass per frame, into a few of the buffers a
// consumer negotiated, the others held unwritten and unlocked so that they take no memory.
// No daemon: nothing is published and nothing fails; a daemon that appears later, or comes
// back after a restart, gets the node within a few seconds. PELLUCAM_PIPEWIRE=0 switches the
// back end off.
// Threads: PipeWire's own loop thread runs every PipeWire callback; the producer calls the
// members under its lock, each taking the loop's lock. The loop never calls back into the
// producer except through `wantFrame`, which must take no lock the producer holds while
// calling in here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "components/pellucam/CameraFrame.h"

class PipeWireCamera {
 public:
  // Null when the back end is switched off or PipeWire cannot run in this process.
  // `wantFrame` is called (on the loop thread) when a consumer starts and should get the
  // current frame at once.
  static std::unique_ptr<PipeWireCamera> Start(std::function<void()> wantFrame);
  ~PipeWireCamera();  // removes the node and ends the loop thread
  PipeWireCamera(const PipeWireCamera&) = delete;
  PipeWireCamera& operator=(const PipeWireCamera&) = delete;

  // Hands the frame to the consumers, converted to the format they chose. A frame that finds
  // no free buffer (a consumer that is behind) is dropped for it. Allocates only when the
  // negotiated size or the frame's size changes.
  void Deliver(const CameraFrame& frame);
  // The number of consumers linked to the node now.
  int32_t Consumers();
  // The size the consumers chose, while there are any; false otherwise.
  bool ConsumerSize(int32_t* width, int32_t* height);

  struct Impl;

 private:
  explicit PipeWireCamera(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The node's name: "pellucam", with "-" and the PELLUCAM_NAMESPACE value appended when that
// is set (and valid).
const char* PipeWireNodeName();

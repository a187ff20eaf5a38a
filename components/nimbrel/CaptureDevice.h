// One capture device as the proxy's sessions drive it: a V4L2 node or the built-in test
// pattern. Opening learns the modes, configuring sets one mode and rate and prepares the
// buffers, starting and stopping stream, closing releases everything.
// Threads: used by one NimbrelSession under its lock.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Nimbrel.h"
#include "platform/Result.h"
#include "platform/VideoFormatRecord.h"

// A frame interval as V4L2 gives it: numerator / denominator seconds.
struct FrameInterval {
  uint32_t numerator;
  uint32_t denominator;
  double Rate() const { return static_cast<double>(denominator) / numerator; }
};

// One pixel format at one size with the intervals it offers.
struct DeviceMode {
  uint32_t pixelFormat;  // a V4L2 fourcc
  int32_t width;
  int32_t height;
  std::vector<FrameInterval> intervals;  // never empty
};

class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;
  virtual HRESULT Open() = 0;
  // The modes learnt at Open, in the device's order; only formats the proxy can convert.
  virtual const std::vector<DeviceMode>& Modes() const = 0;
  virtual HRESULT Configure(const DeviceMode& mode, FrameInterval interval) = 0;
  // Back to opened: buffers released.
  virtual void Unconfigure() = 0;
  virtual HRESULT Start() = 0;
  virtual void StopStreaming() = 0;
  virtual void Close() = 0;
  // The frames per second in force once configured.
  virtual double CurrentRate() const = 0;
  // Copies the current frame as 24-bit rows bottom-up and describes it. E_OUTOFMEMORY with
  // `*byteCount` the size needed when the buffer is too small (the frame is kept for the
  // next call); kNimbrelErrorDeviceLost once the device has gone.
  virtual HRESULT ReadFrame(VideoFormatRecord* record, uint8_t* pixels, uint32_t* byteCount) = 0;
};

// Fills the record of a 24-bit bottom-up frame of w x h at `rate` frames per second, with
// the picture aspect when aspectX:aspectY is given (0 otherwise).
void DescribeBgrFrame(VideoFormatRecord* record, int32_t w, int32_t h, double rate, uint32_t aspectX,
                      uint32_t aspectY);

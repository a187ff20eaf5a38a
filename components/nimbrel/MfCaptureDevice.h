// A Windows capture device through Media Foundation's source reader, read synchronously:
// the device's native types the converter takes (YUY2, UYVY, NV12, NV21, I420/IYUV, YV12,
// RGB24, RGB32, ARGB32, RGB565, L8 and MJPG) become the proxy's modes, one is set as the
// reader's current type, and each read takes the next sample and converts it like a V4L2
// buffer (FrameConverter), rows bottom-up where the type's stride says so.
// Threads: owned by one NimbrelSession and used under its lock; the COM objects it holds are
// released by Close and by its destructor. The thread that reads has initialised COM (the
// engine's worker does).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/nimbrel/CaptureDevice.h"
#include "components/nimbrel/FrameConverter.h"

struct IMFSourceReader;
struct IMFMediaSource;

class MfCaptureDevice : public CaptureDevice {
 public:
  // `symbolicLink`: the device's symbolic link (UTF-8), as enumeration listed it.
  explicit MfCaptureDevice(std::string symbolicLink);
  ~MfCaptureDevice() override;

  HRESULT Open() override;
  const std::vector<DeviceMode>& Modes() const override { return modes_; }
  HRESULT Configure(const DeviceMode& mode, FrameInterval interval) override;
  void Unconfigure() override;
  HRESULT Start() override;
  void StopStreaming() override;
  void Close() override;
  double CurrentRate() const override { return rate_; }
  HRESULT ReadFrame(VideoFormatRecord* record, uint8_t* pixels, uint32_t* byteCount) override;

 private:
  // Where each mode and rate came from: the index of the reader's native type.
  struct NativeType {
    uint32_t pixelFormat;
    int32_t width;
    int32_t height;
    FrameInterval interval;
    uint32_t index;
  };

  void LearnModes();
  HRESULT TakeSample();
  HRESULT Lost();

  std::string link_;
  bool mfStarted_ = false;
  IMFMediaSource* source_ = nullptr;   // owned reference
  IMFSourceReader* reader_ = nullptr;  // owned reference
  std::vector<DeviceMode> modes_;
  std::vector<NativeType> native_;
  FrameConverter converter_;
  bool configured_ = false;
  bool streaming_ = false;
  bool lost_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
  double rate_ = 0.0;
  // The last sample's bytes, kept until delivered (a caller's buffer may be too small).
  std::vector<uint8_t> pending_;
  bool havePending_ = false;
};

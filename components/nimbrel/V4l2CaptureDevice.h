// A V4L2 capture node driven with memory-mapped streaming through the V4l2Io seam.
// Threads: owned by one NimbrelSession and used under its lock. Every descriptor and
// mapping it makes is released by Unconfigure / Close and by its destructor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/nimbrel/CaptureDevice.h"
#include "components/nimbrel/FrameConverter.h"
#include "platform/ScopedFd.h"

class V4l2CaptureDevice : public CaptureDevice {
 public:
  explicit V4l2CaptureDevice(std::string path);
  ~V4l2CaptureDevice() override;

  HRESULT Open() override;
  const std::vector<DeviceMode>& Modes() const override { return modes_; }
  HRESULT Configure(const DeviceMode& mode, FrameInterval interval) override;
  void Unconfigure() override;
  HRESULT Start() override;
  void StopStreaming() override;
  void Close() override;
  double CurrentRate() const override { return rate_; }
  HRESULT ReadFrame(VideoFormatRecord* record, uint8_t* pixels, uint32_t* byteCount) override;

  // Asks an open node for its name and whether it captures video in a format the proxy
  // converts; used by enumeration. False for anything else.
  static bool Probe(const std::string& path, std::string* name);

 private:
  struct Mapping {
    void* address = nullptr;
    size_t length = 0;
  };

  void LearnModes();
  void LearnSizes(uint32_t pixelFormat);
  std::vector<FrameInterval> LearnIntervals(uint32_t pixelFormat, uint32_t w, uint32_t h);
  void LearnAspect();
  // The steps of Configure; a failed MapBuffers leaves what it mapped for Unconfigure.
  HRESULT SetFormat(const DeviceMode& mode);
  void SetRate(FrameInterval interval);  // the rate asked for, then the one the driver answers
  HRESULT MapBuffers();
  // Waits for and takes the next filled buffer; its index, or a negative result.
  HRESULT Dequeue(uint32_t* index, uint32_t* bytesUsed);
  void Requeue(uint32_t index);
  HRESULT Lost();

  std::string path_;
  ScopedFd fd_;  // closed through the V4l2Io seam
  std::vector<DeviceMode> modes_;
  std::vector<Mapping> mappings_;
  FrameConverter converter_;
  bool streaming_ = false;
  bool lost_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
  double rate_ = 0.0;
  uint32_t aspectX_ = 0;
  uint32_t aspectY_ = 0;
  // A buffer taken from the device but not yet delivered because the caller's buffer was too
  // small: the next read delivers it.
  int64_t pendingIndex_ = -1;
  uint32_t pendingBytes_ = 0;
};

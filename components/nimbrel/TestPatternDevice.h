// The built-in test-pattern camera: moving colour bars with a frame counter, at 320x240,
// 640x480 and 1280x720, at one rate it lists and delivers: kTestPatternRate frames a second,
// or the rate chosen with NIMBREL_FRAME_RATE (FrameRateChoice.h). Frame n depends only on n and
// the size, so tests can predict every byte; n counts the frames delivered since streaming
// began.
// Threads: owned by one NimbrelSession and used under its lock.
#pragma once

#include <cstdint>
#include <vector>

#include "components/nimbrel/CaptureDevice.h"

inline constexpr uint32_t kTestPatternFourcc = 0x54415054u;  // "TPAT"
inline constexpr double kTestPatternRate = 15.0;

// Renders frame `n` of w x h as 24-bit B,G,R rows stored bottom-up (stride w x 3): eight bars
// (white, yellow, cyan, green, magenta, red, blue, black) moved left by 4 pixels a frame, and
// n in decimal, white on black, in the picture's top-left corner.
void RenderTestPattern(uint32_t n, int32_t w, int32_t h, uint8_t* out);

class TestPatternDevice : public CaptureDevice {
 public:
  TestPatternDevice();

  HRESULT Open() override;
  const std::vector<DeviceMode>& Modes() const override { return modes_; }
  HRESULT Configure(const DeviceMode& mode, FrameInterval interval) override;
  void Unconfigure() override;
  HRESULT Start() override;
  void StopStreaming() override;
  void Close() override;
  double CurrentRate() const override { return rate_; }
  HRESULT ReadFrame(VideoFormatRecord* record, uint8_t* pixels, uint32_t* byteCount) override;

  // Whether NIMBREL_TEST_PATTERN=1 is set: the camera is listed and can be opened only then.
  static bool Enabled();

 private:
  std::vector<DeviceMode> modes_;
  bool opened_ = false;
  bool configured_ = false;
  bool streaming_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
  double rate_ = 0.0;
  uint32_t frameNumber_ = 0;
};

// Feeds a v4l2loopback device from kvxcam's own process, so that any program that opens video
// devices (a browser, a call program) sees the camera. It reads the virtual camera as one of
// its clients, asking for the device's size (so the library renders at that size), and writes
// each frame through the viewer's loopback bridge (pellucam-view's V4l2Sink: the device's
// format and rate, the conversion with libyuv). While nothing moves, the newest frame is
// written again at the device's rate, as a camera would.
// Threads: Start and Stop on the main thread; the feeding on the feeder's own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class FrameSink;

class LoopbackFeeder {
 public:
  // `onStop` is called on the feeder's thread, once, if the device stops taking frames.
  LoopbackFeeder(std::string device, std::string format, int32_t width, int32_t height,
                 std::function<void(const std::string&)> onStop);
  ~LoopbackFeeder();
  LoopbackFeeder(const LoopbackFeeder&) = delete;
  LoopbackFeeder& operator=(const LoopbackFeeder&) = delete;

  // Opens and sets up the device at `fps`; false with the reason (no such device, not a
  // loopback device, a format it refuses).
  bool Start(int32_t fps, std::string* error);
  void Stop();
  uint64_t FramesWritten() const { return written_.load(); }

 private:
  void Loop(int32_t fps);
  bool Normalise(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride, bool bottomUp);

  std::string device_;
  std::string format_;
  int32_t width_;
  int32_t height_;
  std::function<void(const std::string&)> onStop_;
  std::unique_ptr<FrameSink> sink_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> written_{0};
  std::vector<uint8_t> frame_;    // as read from the camera
  std::vector<uint8_t> upright_;  // top-down at the device's size
};

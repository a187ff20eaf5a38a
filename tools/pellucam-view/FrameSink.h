// Where pellucam-view sends the frames it reads: each sink takes top-down 32-bit frames
// (bytes blue, green, red, a fourth) at the view's output size.
// Thread: the view's one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // False when the frame could not be written; the view stops then.
  virtual bool Write(const uint8_t* bgrx, int stride, int width, int height) = 0;
};

// YUV4MPEG2 (4:2:0) to stdout, converted with libyuv.
std::unique_ptr<FrameSink> MakeY4mSink(int width, int height, int fps);
// One PNG per frame, DIR/frame-000001.png onwards, written with libpng.
std::unique_ptr<FrameSink> MakePngSink(const std::string& directory);
// A v4l2loopback output device in `format` ("YUYV", "BGR32" or "I420"). Null, with the reason
// in `error`, when the device cannot be opened or refuses the format.
std::unique_ptr<FrameSink> MakeV4l2Sink(const std::string& device, const std::string& format, int width, int height,
                                        int fps, std::string* error);

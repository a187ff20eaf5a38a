// Where pellucam-view sends the frames it reads: each sink takes top-down 32-bit frames
// (bytes blue, green, red, a fourth) at the view's output size, in two steps: Take reads the
// frame once into the sink's own memory (converted as the sink writes it), Emit writes that
// out. The view takes frames straight from the camera's memory, where a frame may be taken
// again when the producer came round to it meanwhile, and emits only a frame taken whole.
// Thread: the view's one thread (or the host's that feeds a loopback device).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Reads the frame (rows `stride` bytes apart; negative: each next row lies before the last)
  // into the sink's memory. False when it cannot be taken (see Error).
  virtual bool Take(const uint8_t* bgrx, int stride, int width, int height) = 0;
  // Writes the frame taken last. False when it could not be written; the view stops then (see
  // Error, ReaderGone).
  virtual bool Emit() = 0;
  bool Write(const uint8_t* bgrx, int stride, int width, int height) {
    return Take(bgrx, stride, width, height) && Emit();
  }
  // The camera's frame rate (numerator / denominator frames a second), stated to the reader
  // where the sink can: a stream's header before its first frame, a device's frame interval.
  virtual void SetRate(uint32_t numerator, uint32_t denominator) {
    (void)numerator;
    (void)denominator;
  }
  // After a failed Write: what failed, in words (the path and the system's reason).
  const std::string& Error() const { return error_; }
  // After a failed Write: true when the reader went away (a closed pipe), which ends a
  // stream normally.
  bool ReaderGone() const { return readerGone_; }

 protected:
  bool Fail(std::string what) {
    error_ = std::move(what);
    return false;
  }
  std::string error_;
  bool readerGone_ = false;
};

// YUV4MPEG2 (4:2:0) to stdout, converted with libyuv; `fps` frames a second until SetRate.
std::unique_ptr<FrameSink> MakeY4mSink(int width, int height, int fps);
// One PNG per frame, DIR/frame-000001.png onwards, written with libpng. The folder is made
// (with its parents) when it does not exist; null, with the reason in `error`, when it cannot be.
std::unique_ptr<FrameSink> MakePngSink(const std::string& directory, std::string* error);
// A v4l2loopback output device in `format` ("YUYV", "BGR32" or "I420"). Null, with the reason
// in `error`, when the device cannot be opened or refuses the format.
std::unique_ptr<FrameSink> MakeV4l2Sink(const std::string& device, const std::string& format, int width,
                                        int height, int fps, std::string* error);

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libyuv/convert_from_argb.h"
#include "tools/pellucam-view/FrameSink.h"

namespace {

// 0, or the errno of the write that failed.
int WriteAll(int fd, const uint8_t* data, size_t bytes) {
  while (bytes > 0) {
    const ssize_t n = write(fd, data, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data += n;
    bytes -= static_cast<size_t>(n);
  }
  return 0;
}

class Y4mSink : public FrameSink {
 public:
  Y4mSink(int width, int height, int fps)
      : width_(width),
        height_(height),
        rateNum_(static_cast<uint32_t>(fps)),
        chromaWidth_((width + 1) / 2),
        chromaHeight_((height + 1) / 2) {
    const size_t luma = static_cast<size_t>(width) * height;
    const size_t chroma = static_cast<size_t>(chromaWidth_) * chromaHeight_;
    // "FRAME\n" then the three planes, in one buffer written with one call.
    frame_.resize(6 + luma + 2 * chroma);
  }

  void SetRate(uint32_t numerator, uint32_t denominator) override {
    if (headerWritten_ || numerator == 0 || denominator == 0) return;  // a stream states one rate
    rateNum_ = numerator;
    rateDen_ = denominator;
  }

  bool Take(const uint8_t* bgrx, int stride, int width, int height) override {
    if (width != width_ || height != height_) return Fail("the frame is not of the stream's size");
    uint8_t* y = frame_.data() + 6;
    uint8_t* u = y + static_cast<size_t>(width_) * height_;
    uint8_t* v = u + static_cast<size_t>(chromaWidth_) * chromaHeight_;
    std::copy_n("FRAME\n", 6, frame_.data());
    if (libyuv::ARGBToI420(bgrx, stride, y, width_, u, chromaWidth_, v, chromaWidth_, width_, height_) != 0) {
      return Fail("converting a frame to 4:2:0 failed");
    }
    return true;
  }

  bool Emit() override {
    if (!headerWritten_) {
      char header[128];
      const int n = std::snprintf(header, sizeof(header), "YUV4MPEG2 W%d H%d F%u:%u Ip A1:1 C420jpeg\n",
                                  width_, height_, rateNum_, rateDen_);
      if (!Put(reinterpret_cast<const uint8_t*>(header), static_cast<size_t>(n))) return false;
      headerWritten_ = true;
    }
    return Put(frame_.data(), frame_.size());
  }

 private:
  bool Put(const uint8_t* data, size_t bytes) {
    const int e = WriteAll(STDOUT_FILENO, data, bytes);
    if (e == 0) return true;
    readerGone_ = e == EPIPE;  // the reader closed the pipe: the stream ends
    return Fail(std::string("writing the stream to stdout failed: ") + std::strerror(e));
  }

  int width_;
  int height_;
  uint32_t rateNum_;
  uint32_t rateDen_ = 1;
  int chromaWidth_;
  int chromaHeight_;
  bool headerWritten_ = false;
  std::vector<uint8_t> frame_;
};

}  // namespace

std::unique_ptr<FrameSink> MakeY4mSink(int width, int height, int fps) {
  return std::make_unique<Y4mSink>(width, height, fps);
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "libyuv/convert_from_argb.h"
#include "tools/pellucam-view/FrameSink.h"

namespace {

bool WriteAll(int fd, const uint8_t* data, size_t bytes) {
  while (bytes > 0) {
    const ssize_t n = write(fd, data, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

class Y4mSink : public FrameSink {
 public:
  Y4mSink(int width, int height, int fps)
      : width_(width), height_(height), fps_(fps), chromaWidth_((width + 1) / 2), chromaHeight_((height + 1) / 2) {
    const size_t luma = static_cast<size_t>(width) * height;
    const size_t chroma = static_cast<size_t>(chromaWidth_) * chromaHeight_;
    // "FRAME\n" then the three planes, in one buffer written with one call.
    frame_.resize(6 + luma + 2 * chroma);
  }

  bool Write(const uint8_t* bgrx, int stride, int width, int height) override {
    if (width != width_ || height != height_) return false;
    if (!headerWritten_) {
      char header[96];
      const int n = std::snprintf(header, sizeof(header), "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C420jpeg\n", width_,
                                  height_, fps_);
      if (!WriteAll(STDOUT_FILENO, reinterpret_cast<const uint8_t*>(header), static_cast<size_t>(n))) return false;
      headerWritten_ = true;
    }
    uint8_t* y = frame_.data() + 6;
    uint8_t* u = y + static_cast<size_t>(width_) * height_;
    uint8_t* v = u + static_cast<size_t>(chromaWidth_) * chromaHeight_;
    std::copy_n("FRAME\n", 6, frame_.data());
    if (libyuv::ARGBToI420(bgrx, stride, y, width_, u, chromaWidth_, v, chromaWidth_, width_, height_) != 0) {
      return false;
    }
    return WriteAll(STDOUT_FILENO, frame_.data(), frame_.size());
  }

 private:
  int width_;
  int height_;
  int fps_;
  int chromaWidth_;
  int chromaHeight_;
  bool headerWritten_ = false;
  std::vector<uint8_t> frame_;
};

}  // namespace

std::unique_ptr<FrameSink> MakeY4mSink(int width, int height, int fps) {
  return std::make_unique<Y4mSink>(width, height, fps);
}

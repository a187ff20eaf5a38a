#include <unistd.h>
#ifdef __linux__
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#endif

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

#ifdef __linux__
// Whether frames of `bytes` may be handed to stdout by reference (vmsplice): stdout is a pipe
// that holds less than a frame, so that once a frame is handed over whole, all of the frame
// before it has been read and its memory may be written again.
bool SpliceableStdout(size_t bytes) {
  struct stat st {};
  if (fstat(STDOUT_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  const int capacity = fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
  return capacity > 0 && static_cast<size_t>(capacity) < bytes;
}
#endif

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
    // "FRAME\n" then the three planes, in one buffer written with one call; two buffers in
    // turn, for frames handed to a pipe by reference.
    for (std::vector<uint8_t>& frame : frames_) frame.resize(6 + luma + 2 * chroma);
#ifdef __linux__
    splice_ = SpliceableStdout(frames_[0].size());
#endif
  }

  void SetRate(uint32_t numerator, uint32_t denominator) override {
    // A zero on either side would make no valid rate, so the one from the constructor stays.
    if (headerWritten_ || numerator == 0 || denominator == 0) return;  // a stream states one rate
    rateNum_ = numerator;
    rateDen_ = denominator;
  }

  bool Take(const uint8_t* bgrx, int stride, int width, int height) override {
    if (width != width_ || height != height_) return Fail("the frame is not of the stream's size");
    std::vector<uint8_t>& frame_ = frames_[current_];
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
    const std::vector<uint8_t>& frame = frames_[current_];
    current_ ^= 1;
    return splice_ ? Splice(frame.data(), frame.size()) : Put(frame.data(), frame.size());
  }

 private:
  bool Put(const uint8_t* data, size_t bytes) {
    const int e = WriteAll(STDOUT_FILENO, data, bytes);
    if (e == 0) return true;
    // EPIPE arrives here only if the process ignores or handles SIGPIPE; by default the signal
    // ends it first.
    readerGone_ = e == EPIPE;  // the reader closed the pipe: the stream ends
    return Fail(std::string("writing the stream to stdout failed: ") + std::strerror(e));
  }

  // Hands the bytes to the pipe by reference: the reader copies them out of this memory, and
  // nothing is copied into the pipe. Falls back to writing them where the pipe refuses.
  bool Splice(const uint8_t* data, size_t bytes) {
#ifdef __linux__
    while (bytes > 0) {
      iovec v{const_cast<uint8_t*>(data), bytes};
      const ssize_t n = vmsplice(STDOUT_FILENO, &v, 1, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EPIPE) {
        splice_ = false;
        return Put(data, bytes);
      }
      if (n <= 0) {
        readerGone_ = n < 0;
        return Fail(std::string("writing the stream to stdout failed: ") +
                    std::strerror(n < 0 ? errno : EIO));
      }
      data += n;
      bytes -= static_cast<size_t>(n);
    }
    return true;
#else
    return Put(data, bytes);
#endif
  }

  int width_;
  int height_;
  uint32_t rateNum_;
  uint32_t rateDen_ = 1;
  int chromaWidth_;
  int chromaHeight_;
  bool headerWritten_ = false;
  std::vector<uint8_t> frames_[2];
  int current_ = 0;      // the buffer the next frame is taken into
  bool splice_ = false;  // frames go to a pipe by reference
};

}  // namespace

// Nothing is written yet. With an fps of 0, a usable rate has to come through SetRate before the
// first Write.
std::unique_ptr<FrameSink> MakeY4mSink(int width, int height, int fps) {
  return std::make_unique<Y4mSink>(width, height, fps);
}

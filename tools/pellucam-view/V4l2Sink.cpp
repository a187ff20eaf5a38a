/*
 * Feeds frames to a V4L2 output device through plain write calls. MakeV4l2Sink works out the frame
 * layout, opens the device, negotiates the format and states the frame rate, in that order, and
 * hands the open descriptor to the sink. From then on Take converts a frame into a buffer of the
 * negotiated size and Emit writes that whole buffer out. The layout's size, which may be one less
 * than the view's on a side, governs both steps.
 */
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "libyuv/convert_from_argb.h"
#include "platform/ScopedFd.h"
#include "tools/pellucam-view/FrameSink.h"

namespace {

// Repeats a call that a signal interrupted, so callers see only real results; errno still holds
// the reason after a failure.
int Ioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ioctl(fd, request, arg);
  } while (r < 0 && errno == EINTR);
  return r;
}

// The frame interval: programs that read the device see the rate we feed it at. A device
// that cannot take it still works, so a refusal is not an error.
void SetFrameInterval(int fd, uint32_t numerator, uint32_t denominator) {
  if (numerator == 0 || denominator == 0) return;
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  // V4L2 wants the time per frame, the inverse of the rate: 30/1 frames a second becomes 1/30 of a
  // second.
  parm.parm.output.timeperframe.numerator = denominator;
  parm.parm.output.timeperframe.denominator = numerator;
  Ioctl(fd, VIDIOC_S_PARM, &parm);
}

class V4l2Sink : public FrameSink {
 public:
  V4l2Sink(ScopedFd fd, std::string device, uint32_t fourcc, int width, int height, uint32_t bytes)
      : fd_(std::move(fd)),
        device_(std::move(device)),
        fourcc_(fourcc),
        width_(width),
        height_(height),
        buffer_(bytes) {}
  void SetRate(uint32_t numerator, uint32_t denominator) override {
    SetFrameInterval(fd_.get(), numerator, denominator);
  }

  bool Take(const uint8_t* bgrx, int stride, int width, int height) override {
    // The device's size may be the view's with the width (and for I420 the height) evened;
    // the odd last column or row is dropped.
    if (width < width_ || height < height_) return Fail("the frame is smaller than the device's size");
    // Rows are packed at the device's width, while the source keeps its own stride; a wider source
    // row simply has its last column skipped.
    uint8_t* out = buffer_.data();
    int r = 0;
    switch (fourcc_) {
      case V4L2_PIX_FMT_YUYV:
        r = libyuv::ARGBToYUY2(bgrx, stride, out, width_ * 2, width_, height_);
        break;
      case V4L2_PIX_FMT_YUV420: {
        uint8_t* u = out + static_cast<size_t>(width_) * height_;
        // Each chroma plane is half the width and half the height: at 640x480, U starts at byte
        // 307200, V at 384000, and the frame ends at 460800.
        uint8_t* v = u + static_cast<size_t>(width_ / 2) * (height_ / 2);
        r = libyuv::ARGBToI420(bgrx, stride, out, width_, u, width_ / 2, v, width_ / 2, width_, height_);
        break;
      }
      default:
        // BGR32 has the same bytes as the source, so rows are only copied. The signed offset lets
        // a negative stride work: with -2560, row 1 lies 2560 bytes before row 0. Here r stays 0.
        for (int y = 0; y < height_; ++y) {
          std::memcpy(out + static_cast<size_t>(y) * width_ * 4, bgrx + static_cast<ptrdiff_t>(y) * stride,
                      static_cast<size_t>(width_) * 4);
        }
    }
    if (r != 0) return Fail("converting a frame for " + device_ + " failed");
    return true;
  }

  // Sends the buffer filled by the last Take, going on after a short write from the first unsent
  // byte until nothing is left.
  bool Emit() override {
    size_t left = buffer_.size();
    const uint8_t* p = buffer_.data();
    while (left > 0) {
      const ssize_t n = write(fd_.get(), p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail("writing to " + device_ + " failed: " + std::strerror(errno));
      // Without this test a device that accepts zero bytes would keep the loop running forever.
      if (n == 0) return Fail("writing to " + device_ + " failed: it took nothing");
      p += n;
      left -= static_cast<size_t>(n);
    }
    return true;
  }

 private:
  ScopedFd fd_;
  std::string device_;
  uint32_t fourcc_;
  int width_;
  int height_;
  // Sized to the bytes the device asked for, which can exceed the picture; Take leaves the extra
  // tail at its initial zeros.
  std::vector<uint8_t> buffer_;
};

// What is written to the device: the pixel format, the size and the bytes of one frame.
struct SinkLayout {
  uint32_t fourcc = V4L2_PIX_FMT_YUYV;
  int width = 0;
  int height = 0;
  uint32_t bytesPerLine = 0;
  uint32_t bytes = 0;
};

// Picks the pixel format and rounds the size down to what its chroma sampling can carry. A 641x481
// view becomes 640x481 for YUYV and 640x480 for I420, and stays 641x481 for BGR32. The layout is
// filled only on success.
bool ChooseLayout(const std::string& format, int width, int height, SinkLayout* layout, std::string* error) {
  // A name other than the two tested below keeps YUYV.
  uint32_t fourcc = V4L2_PIX_FMT_YUYV;
  if (format == "BGR32") fourcc = V4L2_PIX_FMT_BGR32;
  if (format == "I420") fourcc = V4L2_PIX_FMT_YUV420;
  // 4:2:2 and 4:2:0 carry one chroma sample per two columns (and I420 per two rows).
  int w = width;
  int h = height;
  if (fourcc != V4L2_PIX_FMT_BGR32) w &= ~1;
  if (fourcc == V4L2_PIX_FMT_YUV420) h &= ~1;
  if (w < 2 || h < 1 || (fourcc == V4L2_PIX_FMT_YUV420 && h < 2)) {
    *error = "the size is too small for " + format;
    return false;
  }
  layout->fourcc = fourcc;
  layout->width = w;
  layout->height = h;
  switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
      layout->bytesPerLine = static_cast<uint32_t>(w) * 2;
      layout->bytes = layout->bytesPerLine * static_cast<uint32_t>(h);
      break;
    case V4L2_PIX_FMT_YUV420:
      // For I420 this is the stride of the Y plane alone; the chroma planes count only in the
      // total, which is one and a half times the Y plane.
      layout->bytesPerLine = static_cast<uint32_t>(w);
      layout->bytes = static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * 3 / 2;
      break;
    default:
      layout->bytesPerLine = static_cast<uint32_t>(w) * 4;
      layout->bytes = layout->bytesPerLine * static_cast<uint32_t>(h);
  }
  return true;
}

// The device opened when it takes video output; invalid (and `error`) otherwise.
ScopedFd OpenOutputDevice(const std::string& device, std::string* error) {
  ScopedFd fd(open(device.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd.valid()) {
    *error = "cannot open " + device + ": " + std::strerror(errno);
    return fd;
  }
  v4l2_capability cap{};
  if (Ioctl(fd.get(), VIDIOC_QUERYCAP, &cap) < 0) {
    *error = device + " is not a V4L2 device";
    return ScopedFd();
  }
  // When the driver fills device_caps, that field describes this device node, whereas capabilities
  // covers the whole physical device and could claim output that another node provides.
  const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  if ((caps & V4L2_CAP_VIDEO_OUTPUT) == 0) {
    *error = device + " takes no video output (is it a v4l2loopback device?)";
    return ScopedFd();
  }
  return fd;
}

// Sets the layout's format; the device may ask for larger frames, which `layout` then takes.
bool SetOutputFormat(int fd, const std::string& device, const std::string& format, SinkLayout* layout,
                     std::string* error) {
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  fmt.fmt.pix.width = static_cast<uint32_t>(layout->width);
  fmt.fmt.pix.height = static_cast<uint32_t>(layout->height);
  fmt.fmt.pix.pixelformat = layout->fourcc;
  fmt.fmt.pix.field = V4L2_FIELD_NONE;
  fmt.fmt.pix.bytesperline = layout->bytesPerLine;
  fmt.fmt.pix.sizeimage = layout->bytes;
  // The YUV formats are tagged SMPTE 170M, which matches the BT.601 conversion libyuv does in
  // Take.
  fmt.fmt.pix.colorspace =
      layout->fourcc == V4L2_PIX_FMT_BGR32 ? V4L2_COLORSPACE_SRGB : V4L2_COLORSPACE_SMPTE170M;
  // A driver may accept the call yet write back another format or size. Take converts for exactly
  // the layout's values, so a changed answer counts as a refusal.
  if (Ioctl(fd, VIDIOC_S_FMT, &fmt) < 0 || fmt.fmt.pix.pixelformat != layout->fourcc ||
      fmt.fmt.pix.width != static_cast<uint32_t>(layout->width) ||
      fmt.fmt.pix.height != static_cast<uint32_t>(layout->height)) {
    *error = device + " refused " + format + " at the requested size";
    return false;
  }
  // Only a larger size is taken over. A smaller one is ignored, so the buffer made from this value
  // still has room for everything Take writes.
  if (fmt.fmt.pix.sizeimage > layout->bytes) layout->bytes = fmt.fmt.pix.sizeimage;
  return true;
}

}  // namespace

std::unique_ptr<FrameSink> MakeV4l2Sink(const std::string& device, const std::string& format, int width,
                                        int height, int fps, std::string* error) {
  SinkLayout layout;
  if (!ChooseLayout(format, width, height, &layout, error)) return nullptr;
  ScopedFd fd = OpenOutputDevice(device, error);
  // The descriptor is tested first, so a failed open keeps its own message in `error`.
  if (!fd.valid() || !SetOutputFormat(fd.get(), device, format, &layout, error)) return nullptr;
  // A starting rate of fps/1; a later SetRate on the sink replaces it.
  SetFrameInterval(fd.get(), static_cast<uint32_t>(fps), 1);
  // The sink gets the layout's size and byte count, not the caller's, since those are what the
  // device agreed to.
  return std::make_unique<V4l2Sink>(std::move(fd), device, layout.fourcc, layout.width, layout.height,
                                    layout.bytes);
}

/*
 * Captures from one V4L2 node through memory-mapped buffers and delivers frames as 24-bit B,G,R.
 * Open learns the modes, Configure sets format and rate and queues the mapped buffers, Start turns
 * streaming on, and ReadFrame takes a filled buffer, converts it and queues it again. The calls
 * must come in that order, and Close undoes them in reverse. A device found to be gone sets lost_,
 * which makes later configuring, starting and reading fail at once until the node is closed and
 * opened again.
 */
#include "components/nimbrel/V4l2CaptureDevice.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "components/nimbrel/V4l2Io.h"

namespace {

constexpr uint32_t kBufferCount = 4;
// The driver may grant another number of buffers than was asked for; a count above this is
// refused.
constexpr uint32_t kMaxBuffers = 16;
constexpr uint32_t kMaxEnumerated = 256;  // formats, sizes or intervals asked of one node
constexpr int kFrameWaitMs = 2000;
constexpr int32_t kMaxDimension = 16384;

// Sizes tried against a driver that states a range instead of a list; those inside the range
// become modes.
const NimbrelFrameSize kStepwiseSizes[] = {{160, 120},  {320, 240},  {352, 288},  {640, 480},  {800, 600},
                                           {1024, 768}, {1280, 720}, {1280, 960}, {1920, 1080}};
const double kStepwiseRates[] = {60.0, 30.0, 25.0, 20.0, 15.0, 10.0, 7.5, 5.0};

// Steps count from the minimum, not from zero: with min 16 and step 16, 160 fits since 144 is a
// multiple of 16. A step of 0 or 1 admits every value in range and keeps the modulo from dividing
// by zero.
bool Fits(uint32_t value, uint32_t min, uint32_t max, uint32_t step) {
  return value >= min && value <= max && (step <= 1 || (value - min) % step == 0);
}

HRESULT OpenError(int error) {
  return error == EACCES || error == EPERM ? kNimbrelErrorAccessDenied : kNimbrelErrorNoDevice;
}

bool CapturesVideo(const v4l2_capability& caps) {
  // One physical device can have several nodes. When the driver fills device_caps, it describes
  // this node alone, while capabilities covers the whole device and could make a metadata node
  // look like a camera.
  const uint32_t c = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? caps.device_caps : caps.capabilities;
  return (c & V4L2_CAP_VIDEO_CAPTURE) != 0 && (c & V4L2_CAP_STREAMING) != 0;
}

std::string CardName(const v4l2_capability& caps) {
  const char* card = reinterpret_cast<const char*>(caps.card);
  // The length is bounded by the array, so a card name without a terminating zero is not read past
  // its end.
  return std::string(card, strnlen(card, sizeof caps.card));
}

}  // namespace

V4l2CaptureDevice::V4l2CaptureDevice(std::string path) : path_(std::move(path)) {}

V4l2CaptureDevice::~V4l2CaptureDevice() { Close(); }

// Accepts a node that captures by streaming and offers at least one convertible format. The
// descriptor is closed on return, so probing leaves nothing open. The name may already be written
// when the result is false.
bool V4l2CaptureDevice::Probe(const std::string& path, std::string* name) {
  const V4l2Io& io = CurrentV4l2Io();
  const ScopedFd fd(io.open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC), io.close);
  if (!fd.valid()) return false;
  v4l2_capability caps{};
  if (V4l2Ioctl(io, fd.get(), VIDIOC_QUERYCAP, &caps) != 0 || !CapturesVideo(caps)) return false;
  *name = CardName(caps);
  for (uint32_t i = 0; i < kMaxEnumerated; ++i) {
    v4l2_fmtdesc desc{};
    desc.index = i;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (V4l2Ioctl(io, fd.get(), VIDIOC_ENUM_FMT, &desc) != 0) break;
    if (FrameConverter::Supports(desc.pixelformat)) return true;
  }
  return false;
}

HRESULT V4l2CaptureDevice::Open() {
  if (fd_.valid()) return S_OK;
  const V4l2Io& io = CurrentV4l2Io();
  ScopedFd fd(io.open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC), io.close);
  if (!fd.valid()) return OpenError(errno);
  v4l2_capability caps{};
  if (V4l2Ioctl(io, fd.get(), VIDIOC_QUERYCAP, &caps) != 0 || !CapturesVideo(caps)) {
    return kNimbrelErrorNoDevice;
  }
  // LearnModes issues its ioctls on fd_, so the descriptor has to be in place first. From here on
  // a failure must go through Close.
  fd_ = std::move(fd);
  lost_ = false;
  LearnModes();
  if (modes_.empty()) {
    Close();
    return kNimbrelErrorFormatRefused;
  }
  return S_OK;
}

void V4l2CaptureDevice::LearnModes() {
  modes_.clear();
  const V4l2Io& io = CurrentV4l2Io();
  for (uint32_t i = 0; i < kMaxEnumerated; ++i) {
    v4l2_fmtdesc desc{};
    desc.index = i;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The driver ends the enumeration by failing the first index past the end, so an error here is
    // the normal way out.
    if (V4l2Ioctl(io, fd_.get(), VIDIOC_ENUM_FMT, &desc) != 0) break;
    if (FrameConverter::Supports(desc.pixelformat)) LearnSizes(desc.pixelformat);
  }
}

void V4l2CaptureDevice::LearnSizes(uint32_t pixelFormat) {
  const V4l2Io& io = CurrentV4l2Io();
  auto add = [&](uint32_t w, uint32_t h) {
    // Sizes of 0 or beyond reason are a driver's fault; such entries are left out.
    if (w == 0 || h == 0 || w > kMaxDimension || h > kMaxDimension) return;
    std::vector<FrameInterval> intervals = LearnIntervals(pixelFormat, w, h);
    // LearnIntervals falls back to 1/30 when it finds nothing.
    if (intervals.empty()) return;
    modes_.push_back(
        DeviceMode{pixelFormat, static_cast<int32_t>(w), static_cast<int32_t>(h), std::move(intervals)});
  };
  for (uint32_t i = 0; i < kMaxEnumerated; ++i) {
    v4l2_frmsizeenum size{};
    size.index = i;
    size.pixel_format = pixelFormat;
    if (V4l2Ioctl(io, fd_.get(), VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
    if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
      add(size.discrete.width, size.discrete.height);
      continue;
    }
    const v4l2_frmsize_stepwise& s = size.stepwise;
    for (const NimbrelFrameSize& candidate : kStepwiseSizes) {
      const auto w = static_cast<uint32_t>(candidate.width);
      const auto h = static_cast<uint32_t>(candidate.height);
      // Width and height are tested separately, each with its own step.
      if (Fits(w, s.min_width, s.max_width, s.step_width) &&
          Fits(h, s.min_height, s.max_height, s.step_height)) {
        add(w, h);
      }
    }
    break;  // a stepwise range is the only entry
  }
}

std::vector<FrameInterval> V4l2CaptureDevice::LearnIntervals(uint32_t pixelFormat, uint32_t w, uint32_t h) {
  const V4l2Io& io = CurrentV4l2Io();
  std::vector<FrameInterval> intervals;
  for (uint32_t i = 0; i < kMaxEnumerated; ++i) {
    v4l2_frmivalenum ival{};
    ival.index = i;
    ival.pixel_format = pixelFormat;
    ival.width = w;
    ival.height = h;
    // Also the path for drivers that do not support this query, which then get the default
    // interval below.
    if (V4l2Ioctl(io, fd_.get(), VIDIOC_ENUM_FRAMEINTERVALS, &ival) != 0) break;
    if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      if (ival.discrete.numerator != 0 && ival.discrete.denominator != 0) {
        intervals.push_back({ival.discrete.numerator, ival.discrete.denominator});
      }
      continue;
    }
    const v4l2_fract lo = ival.stepwise.min;  // shortest interval: fastest rate
    const v4l2_fract hi = ival.stepwise.max;
    if (lo.numerator == 0 || lo.denominator == 0 || hi.numerator == 0 || hi.denominator == 0) break;
    // A rate is the inverse of an interval, so the shortest interval gives the upper limit: 1/30 s
    // gives 30 frames a second.
    const double fastest = static_cast<double>(lo.denominator) / lo.numerator;
    const double slowest = static_cast<double>(hi.denominator) / hi.numerator;
    for (double rate : kStepwiseRates) {
      // The small tolerance keeps a rate that equals a limit from being lost to rounding in the
      // division.
      if (rate <= fastest + 1e-9 && rate >= slowest - 1e-9) {
        // Thousandths keep fractional rates exact: 7.5 becomes the interval 1000/7500.
        intervals.push_back({1000u, static_cast<uint32_t>(rate * 1000.0 + 0.5)});
      }
    }
    break;
  }
  // A driver that names no intervals still streams at some rate; it is read back once set.
  if (intervals.empty()) intervals.push_back({1, 30});
  return intervals;
}

// Works out the display aspect of the whole picture from the pixel shape, using the width_ and
// height_ that SetFormat stored. Both values stay 0 when the driver gives no usable ratio or the
// pixels are square.
void V4l2CaptureDevice::LearnAspect() {
  aspectX_ = 0;
  aspectY_ = 0;
  v4l2_cropcap crop{};
  crop.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (V4l2Ioctl(CurrentV4l2Io(), fd_.get(), VIDIOC_CROPCAP, &crop) != 0) return;
  // pixelaspect is the height-to-width ratio of one pixel.
  const uint32_t num = crop.pixelaspect.numerator;
  const uint32_t den = crop.pixelaspect.denominator;
  if (num == 0 || den == 0 || num == den) return;
  const uint64_t x = static_cast<uint64_t>(width_) * den;
  const uint64_t y = static_cast<uint64_t>(height_) * num;
  // Euclid's algorithm reduces the ratio. For 640x480 with pixelaspect 11/10, x = 6400 and y =
  // 5280, their common divisor is 160, and the aspect is 40:33.
  uint64_t a = x, b = y;
  while (b != 0) {
    const uint64_t t = a % b;
    a = b;
    b = t;
  }
  if (a == 0 || x / a > 0xFFFFFFFFu || y / a > 0xFFFFFFFFu) return;
  aspectX_ = static_cast<uint32_t>(x / a);
  aspectY_ = static_cast<uint32_t>(y / a);
}

// Always starts from a clean state, since a driver refuses a new format while buffers are
// allocated. The format comes before the buffers because it decides their length, and before the
// aspect, which needs the final size.
HRESULT V4l2CaptureDevice::Configure(const DeviceMode& mode, FrameInterval interval) {
  if (!fd_.valid()) return E_FAIL;
  if (lost_) return kNimbrelErrorDeviceLost;
  Unconfigure();
  const HRESULT set = SetFormat(mode);
  if (Failed(set)) return set;
  SetRate(interval);
  LearnAspect();
  const HRESULT mapped = MapBuffers();
  if (Failed(mapped)) Unconfigure();  // the buffers mapped so far go back
  return mapped;
}

HRESULT V4l2CaptureDevice::SetFormat(const DeviceMode& mode) {
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.width = static_cast<uint32_t>(mode.width);
  format.fmt.pix.height = static_cast<uint32_t>(mode.height);
  format.fmt.pix.pixelformat = mode.pixelFormat;
  format.fmt.pix.field = V4L2_FIELD_ANY;
  if (V4l2Ioctl(CurrentV4l2Io(), fd_.get(), VIDIOC_S_FMT, &format) != 0) {
    // ENODEV means the device was unplugged; other errors only refuse this mode, and another may
    // still work.
    return errno == ENODEV ? Lost() : kNimbrelErrorFormatRefused;
  }
  // The driver may adjust the size; what it answers is what it will deliver.
  const v4l2_pix_format& pix = format.fmt.pix;
  // A changed size is accepted, but a changed pixel format is not, because the caller chose the
  // mode by its format. The converter also gets the driver's bytesperline, as rows may be padded.
  if (pix.pixelformat != mode.pixelFormat || pix.width == 0 || pix.height == 0 || pix.width > kMaxDimension ||
      pix.height > kMaxDimension ||
      !converter_.Configure(pix.pixelformat, static_cast<int32_t>(pix.width),
                            static_cast<int32_t>(pix.height), pix.bytesperline)) {
    return kNimbrelErrorFormatRefused;
  }
  width_ = static_cast<int32_t>(pix.width);
  height_ = static_cast<int32_t>(pix.height);
  return S_OK;
}

// Asks for the interval, then reads back what the driver really uses. The requested rate stands
// when the driver gives no valid answer, so a failure here does not stop the configuring.
void V4l2CaptureDevice::SetRate(FrameInterval interval) {
  const V4l2Io& io = CurrentV4l2Io();
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  parm.parm.capture.timeperframe = {interval.numerator, interval.denominator};
  (void)V4l2Ioctl(io, fd_.get(), VIDIOC_S_PARM, &parm);  // not every driver lets the rate be set
  rate_ = interval.Rate();
  v4l2_streamparm current{};
  current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  const v4l2_fract& answered = current.parm.capture.timeperframe;
  if (V4l2Ioctl(io, fd_.get(), VIDIOC_G_PARM, &current) == 0 && answered.numerator != 0 &&
      answered.denominator != 0) {
    rate_ = FrameInterval{answered.numerator, answered.denominator}.Rate();
  }
}

// On failure it returns with some buffers possibly mapped; Configure then calls Unconfigure to
// give them back.
HRESULT V4l2CaptureDevice::MapBuffers() {
  const V4l2Io& io = CurrentV4l2Io();
  v4l2_requestbuffers request{};
  request.count = kBufferCount;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  if (V4l2Ioctl(io, fd_.get(), VIDIOC_REQBUFS, &request) != 0 || request.count == 0 ||
      request.count > kMaxBuffers) {
    return kNimbrelErrorFormatRefused;
  }
  mappings_.resize(request.count);  // every entry unmapped until mmap succeeds
  for (uint32_t i = 0; i < request.count; ++i) {
    v4l2_buffer buffer{};
    buffer.index = i;
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (V4l2Ioctl(io, fd_.get(), VIDIOC_QUERYBUF, &buffer) != 0 || buffer.length == 0) {
      return kNimbrelErrorFormatRefused;
    }
    void* address =
        io.mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), buffer.m.offset);
    if (address == MAP_FAILED) return E_OUTOFMEMORY;
    // Recorded before the buffer is queued, so that it is still unmapped if queueing fails.
    mappings_[i] = Mapping{address, buffer.length};
    if (V4l2Ioctl(io, fd_.get(), VIDIOC_QBUF, &buffer) != 0) return kNimbrelErrorFormatRefused;
  }
  return S_OK;
}

// Streaming stops first, then the mappings go, and only then are the driver's buffers freed with a
// count of 0, because a driver may refuse to free buffers that are still mapped. Calling it with
// nothing configured does no harm. After a loss the mappings are still removed, but the driver is
// not asked.
void V4l2CaptureDevice::Unconfigure() {
  if (!fd_.valid()) return;
  StopStreaming();
  const V4l2Io& io = CurrentV4l2Io();
  bool hadBuffers = !mappings_.empty();
  for (Mapping& m : mappings_) {
    if (m.address != nullptr) io.munmap(m.address, m.length);
  }
  mappings_.clear();
  if (hadBuffers && !lost_) {
    v4l2_requestbuffers request{};
    request.count = 0;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    (void)V4l2Ioctl(io, fd_.get(), VIDIOC_REQBUFS, &request);
  }
  pendingIndex_ = -1;
}

// The buffers were queued by MapBuffers or by the last StopStreaming, so the driver can fill them
// as soon as the stream is on.
HRESULT V4l2CaptureDevice::Start() {
  if (!fd_.valid() || mappings_.empty()) return E_FAIL;
  if (lost_) return kNimbrelErrorDeviceLost;
  if (streaming_) return S_OK;
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (V4l2Ioctl(CurrentV4l2Io(), fd_.get(), VIDIOC_STREAMON, &type) != 0) {
    return errno == ENODEV ? Lost() : kNimbrelErrorFormatRefused;
  }
  streaming_ = true;
  return S_OK;
}

void V4l2CaptureDevice::StopStreaming() {
  if (!fd_.valid() || !streaming_) return;
  const V4l2Io& io = CurrentV4l2Io();
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  (void)V4l2Ioctl(io, fd_.get(), VIDIOC_STREAMOFF, &type);
  streaming_ = false;
  // A frame held back for a retry is dropped; its buffer is queued again with the others below.
  pendingIndex_ = -1;
  if (lost_) return;
  // Stopping takes every buffer off the queues; they go back so that streaming can resume.
  for (uint32_t i = 0; i < mappings_.size(); ++i) Requeue(i);
}

void V4l2CaptureDevice::Close() {
  if (!fd_.valid()) return;
  // Needs the descriptor still open, since it unmaps and frees the buffers through it.
  Unconfigure();
  fd_.reset();
  modes_.clear();
}

HRESULT V4l2CaptureDevice::Lost() {
  lost_ = true;
  return kNimbrelErrorDeviceLost;
}

// Gives one buffer back to the driver, after which its contents may be overwritten at any time.
// Only ENODEV is noted, through lost_, which callers check afterwards.
void V4l2CaptureDevice::Requeue(uint32_t index) {
  v4l2_buffer buffer{};
  buffer.index = index;
  buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buffer.memory = V4L2_MEMORY_MMAP;
  if (V4l2Ioctl(CurrentV4l2Io(), fd_.get(), VIDIOC_QBUF, &buffer) != 0 && errno == ENODEV) lost_ = true;
}

// Waits up to kFrameWaitMs for a filled buffer. On success the buffer belongs to the caller until
// Requeue; a timeout leaves the device usable, while unexpected errors mark it lost.
HRESULT V4l2CaptureDevice::Dequeue(uint32_t* index, uint32_t* bytesUsed) {
  const V4l2Io& io = CurrentV4l2Io();
  for (;;) {
    pollfd p{fd_.get(), POLLIN, 0};
    const int ready = io.poll(&p, 1, kFrameWaitMs);
    if (ready < 0) {
      // A signal interrupted the wait; it begins again with the full time.
      if (errno == EINTR) continue;
      return Lost();
    }
    if (ready == 0) return kNimbrelErrorTimeout;
    if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return Lost();
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (V4l2Ioctl(io, fd_.get(), VIDIOC_DQBUF, &buffer) != 0) {
      // The node is non-blocking, so the buffer may not be there despite poll; wait again.
      if (errno == EAGAIN) continue;
      if (errno == EIO) return E_FAIL;  // a transient fault of the driver
      return Lost();
    }
    // The index comes from the driver and is used to address mappings_, so it is checked before
    // use.
    if (buffer.index >= mappings_.size()) return Lost();
    *index = buffer.index;
    *bytesUsed = std::min<uint32_t>(buffer.bytesused, static_cast<uint32_t>(mappings_[buffer.index].length));
    // A length of 0 marks the frame as damaged, for ReadFrame to pass over.
    if ((buffer.flags & V4L2_BUF_FLAG_ERROR) != 0) *bytesUsed = 0;
    return S_OK;
  }
}

// On entry byteCount holds the caller's capacity, and once a frame is found it holds the bytes
// needed. A frame that does not fit is kept for the next call, so a caller can ask for the size
// first and then read the same frame.
HRESULT V4l2CaptureDevice::ReadFrame(VideoFormatRecord* record, uint8_t* pixels, uint32_t* byteCount) {
  if (lost_) return kNimbrelErrorDeviceLost;
  if (!streaming_) return E_FAIL;
  const uint32_t capacity = *byteCount;
  // Enough tries to pass over a queue full of damaged frames once.
  const size_t attempts = mappings_.size() + 2;
  for (size_t attempt = 0; attempt < attempts; ++attempt) {
    uint32_t index = 0;
    uint32_t used = 0;
    // A frame kept by an earlier call goes first, without waiting for the driver. Clearing the
    // index hands its ownership to this pass.
    if (pendingIndex_ >= 0) {
      index = static_cast<uint32_t>(pendingIndex_);
      used = pendingBytes_;
      pendingIndex_ = -1;
    } else {
      const HRESULT r = Dequeue(&index, &used);
      if (Failed(r)) return r;
    }
    const auto* data = static_cast<const uint8_t*>(mappings_[index].address);
    int32_t w = 0, h = 0;
    // The size is taken from the frame itself, so it can differ from the configured one.
    if (!converter_.FrameSize(data, used, &w, &h)) {
      Requeue(index);  // a damaged or short frame is passed over
      if (lost_) return kNimbrelErrorDeviceLost;
      continue;
    }
    const uint32_t needed = static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * 3u;
    DescribeBgrFrame(record, w, h, rate_, aspectX_, aspectY_);
    *byteCount = needed;
    if (pixels == nullptr || capacity < needed) {
      // The buffer is not queued again, so the driver cannot overwrite the frame before the retry.
      pendingIndex_ = index;
      pendingBytes_ = used;
      return E_OUTOFMEMORY;
    }
    const bool converted = converter_.Convert(data, used, pixels);
    // Only after converting, because the pixels are read straight from the mapped buffer.
    Requeue(index);
    // A converted frame is delivered even if queueing just found the device gone; the next call
    // reports the loss. A failed conversion moves on to the next frame.
    if (converted) return S_OK;
    if (lost_) return kNimbrelErrorDeviceLost;
  }
  return E_FAIL;
}

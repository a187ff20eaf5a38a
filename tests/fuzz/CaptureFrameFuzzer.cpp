// libFuzzer target for the capture proxy's frame conversions: every input is one captured
// buffer as a V4L2 driver could hand it over, in a format, size and row length the input
// chooses, converted to the proxy's 24-bit bottom-up rows. Built by scripts/fuzz-capture.sh,
// not by the normal build.
//
// The formats come from a table of the V4L2 formats cameras use; the converter decides which
// it takes, so a format it learns to convert is fuzzed without a change here. The frame and
// the picture each end at a page that cannot be touched: libyuv and libjpeg-turbo are not
// instrumented, and a read or write one byte too far faults at once.
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "components/nimbrel/FrameConverter.h"

namespace {

const uint32_t kFormats[] = {
    V4L2_PIX_FMT_YUYV,    V4L2_PIX_FMT_YVYU,   V4L2_PIX_FMT_UYVY,   V4L2_PIX_FMT_VYUY,   V4L2_PIX_FMT_NV12,
    V4L2_PIX_FMT_NV21,    V4L2_PIX_FMT_NV16,   V4L2_PIX_FMT_NV61,   V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_YVU420,
    V4L2_PIX_FMT_YUV422P, V4L2_PIX_FMT_M420,   V4L2_PIX_FMT_GREY,   V4L2_PIX_FMT_Y16,    V4L2_PIX_FMT_RGB24,
    V4L2_PIX_FMT_BGR24,   V4L2_PIX_FMT_RGB32,  V4L2_PIX_FMT_BGR32,  V4L2_PIX_FMT_XBGR32, V4L2_PIX_FMT_XRGB32,
    V4L2_PIX_FMT_ABGR32,  V4L2_PIX_FMT_ARGB32, V4L2_PIX_FMT_RGB565, V4L2_PIX_FMT_RGB555, V4L2_PIX_FMT_SBGGR8,
    V4L2_PIX_FMT_SGRBG8,  V4L2_PIX_FMT_MJPEG,  V4L2_PIX_FMT_JPEG,   V4L2_PIX_FMT_H264,
};
constexpr size_t kFormatCount = sizeof(kFormats) / sizeof(kFormats[0]);

// The largest picture converted, so that each input stays quick; the proxy's own limit is
// 16384 a side.
constexpr size_t kMaxPictureBytes = 64u << 20;

// `bytes` of memory whose last byte sits just before a page that faults on any access.
class Fenced {
 public:
  explicit Fenced(size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    span_ = (bytes + page - 1) / page * page + page;
    base_ = static_cast<uint8_t*>(
        mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base_ == MAP_FAILED) {
      base_ = nullptr;
      return;
    }
    mprotect(base_ + span_ - page, page, PROT_NONE);
    data_ = base_ + span_ - page - bytes;
  }
  ~Fenced() {
    if (base_ != nullptr) munmap(base_, span_);
  }
  Fenced(const Fenced&) = delete;
  Fenced& operator=(const Fenced&) = delete;
  uint8_t* data() const { return data_; }

 private:
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t span_ = 0;
};

}  // namespace

// Input: byte 0 the format (an index into the table; 0xFF: the next four bytes are a raw
// fourcc), then width and height (16 bits each, little-endian), then the row length the driver
// reports (16 bits: with the top bit set, the low 15 bits as they are, however short; else the
// width plus that many bytes, which the converter raises to the format's shortest row), then
// the frame.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 1;
  if (size < 1) return 0;
  uint32_t format = kFormats[data[0] % kFormatCount];
  if (data[0] == 0xFF) {
    if (size < 5) return 0;
    std::memcpy(&format, data + 1, 4);
    at = 5;
  }
  if (size < at + 6) return 0;
  const int32_t width = (data[at] | (data[at + 1] << 8)) % 4097;
  const int32_t height = (data[at + 2] | (data[at + 3] << 8)) % 2305;
  const uint32_t line = data[at + 4] | (data[at + 5] << 8);
  at += 6;

  FrameConverter converter;
  const uint32_t bytesPerLine =
      (line & 0x8000u) != 0 ? (line & 0x7FFFu) : static_cast<uint32_t>(width) + line;
  if (!converter.Configure(format, width, height, bytesPerLine)) return 0;

  // The frame at its exact length, fenced behind.
  const size_t length = size - at;
  Fenced frame(length);
  if (frame.data() == nullptr) return 0;
  if (length > 0) std::memcpy(frame.data(), data + at, length);

  int32_t w = 0, h = 0;
  if (!converter.FrameSize(frame.data(), length, &w, &h)) return 0;
  if (w <= 0 || h <= 0) __builtin_trap();  // a size that is accepted must be a picture
  const size_t pictureBytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 3u;
  if (pictureBytes > kMaxPictureBytes) return 0;
  Fenced picture(pictureBytes);
  if (picture.data() == nullptr) return 0;
  (void)converter.Convert(frame.data(), length, picture.data());
  return 0;
}

#include "components/nimbrel/FrameConverter.h"

#include "components/nimbrel/PixelFormats.h"

#include <turbojpeg.h>

#include <algorithm>
#include <libyuv.h>

namespace {

// Rows converted at a time through the ARGB scratch band: enough to amortise the calls,
// small enough to stay in cache.
constexpr int32_t kBandRows = 16;
constexpr int32_t kMaxDimension = 16384;

}  // namespace

FrameConverter::FrameConverter() = default;

FrameConverter::~FrameConverter() {
  if (jpeg_ != nullptr) tjDestroy(static_cast<tjhandle>(jpeg_));
}

bool FrameConverter::Supports(uint32_t pixelFormat) {
  return pixelFormat == V4L2_PIX_FMT_YUYV || pixelFormat == V4L2_PIX_FMT_NV12 || pixelFormat == V4L2_PIX_FMT_MJPEG;
}

bool FrameConverter::Configure(uint32_t pixelFormat, int32_t w, int32_t h, uint32_t bytesPerLine) {
  if (!Supports(pixelFormat) || w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension) return false;
  if (pixelFormat == V4L2_PIX_FMT_YUYV) {
    if (w % 2 != 0) return false;
    if (bytesPerLine < static_cast<uint32_t>(w) * 2u) bytesPerLine = static_cast<uint32_t>(w) * 2u;
    argbScratch_.assign(static_cast<size_t>(w) * 4u * kBandRows, 0);
  } else if (pixelFormat == V4L2_PIX_FMT_NV12) {
    if (w % 2 != 0 || h % 2 != 0) return false;
    if (bytesPerLine < static_cast<uint32_t>(w)) bytesPerLine = static_cast<uint32_t>(w);
  } else if (jpeg_ == nullptr) {
    jpeg_ = tjInitDecompress();
    if (jpeg_ == nullptr) return false;
  }
  pixelFormat_ = pixelFormat;
  width_ = w;
  height_ = h;
  bytesPerLine_ = bytesPerLine;
  return true;
}

bool FrameConverter::FrameSize(const uint8_t* data, size_t length, int32_t* w, int32_t* h) {
  if (data == nullptr) return false;
  if (pixelFormat_ == V4L2_PIX_FMT_MJPEG) {
    int jw = 0, jh = 0, subsampling = 0, colorspace = 0;
    if (length < 4 || length > 0x7FFFFFFFu ||
        tjDecompressHeader3(static_cast<tjhandle>(jpeg_), data, static_cast<unsigned long>(length), &jw, &jh,
                            &subsampling, &colorspace) != 0 ||
        jw <= 0 || jh <= 0 || jw > kMaxDimension || jh > kMaxDimension) {
      return false;
    }
    jpegWidth_ = jw;
    jpegHeight_ = jh;
    *w = jw;
    *h = jh;
    return true;
  }
  const size_t rows = static_cast<size_t>(height_);
  const size_t needed = pixelFormat_ == V4L2_PIX_FMT_YUYV ? bytesPerLine_ * rows : bytesPerLine_ * rows * 3 / 2;
  if (length < needed) return false;
  *w = width_;
  *h = height_;
  return true;
}

bool FrameConverter::Convert(const uint8_t* data, size_t length, uint8_t* out) {
  const int outStride = width_ * 3;
  if (pixelFormat_ == V4L2_PIX_FMT_MJPEG) {
    // Bottom-up BGR straight from the decoder; a frame with damage (even one the decoder
    // only warns about) is refused so that no half picture is shown.
    const int r = tjDecompress2(static_cast<tjhandle>(jpeg_), data, static_cast<unsigned long>(length), out,
                                jpegWidth_, jpegWidth_ * 3, jpegHeight_, TJPF_BGR, TJFLAG_BOTTOMUP);
    return r == 0;
  }
  if (length < static_cast<size_t>(bytesPerLine_) * height_) return false;
  if (pixelFormat_ == V4L2_PIX_FMT_NV12) {
    const uint8_t* uv = data + static_cast<size_t>(bytesPerLine_) * height_;
    // A negative height writes the rows bottom-up.
    return libyuv::NV12ToRGB24(data, static_cast<int>(bytesPerLine_), uv, static_cast<int>(bytesPerLine_), out,
                               outStride, width_, -height_) == 0;
  }
  // YUYV: through a band of ARGB rows; band b of the picture lands at the bottom-up rows.
  uint8_t* argb = argbScratch_.data();
  for (int32_t top = 0; top < height_; top += kBandRows) {
    const int32_t rows = std::min(kBandRows, height_ - top);
    const uint8_t* src = data + static_cast<size_t>(bytesPerLine_) * top;
    if (libyuv::YUY2ToARGB(src, static_cast<int>(bytesPerLine_), argb, width_ * 4, width_, rows) != 0) return false;
    // Picture row (top + i) is stored at row (height - 1 - top - i).
    uint8_t* dst = out + static_cast<size_t>(height_ - top - rows) * outStride;
    if (libyuv::ARGBToRGB24(argb, width_ * 4, dst, outStride, width_, -rows) != 0) return false;
  }
  return true;
}

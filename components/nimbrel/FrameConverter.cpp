#include "components/nimbrel/FrameConverter.h"

#include <libyuv.h>
#include <turbojpeg.h>

#include <algorithm>

#include "components/nimbrel/PixelFormats.h"

namespace {

// Rows converted at a time through the ARGB scratch band: enough to amortise the calls,
// small enough to stay in cache.
constexpr int32_t kBandRows = 16;
constexpr int32_t kMaxDimension = 16384;

enum class Layout { kPacked, kPlanar420, kSemiPlanar420 };

// How a format reaches B,G,R: straight, by one libyuv call on the whole frame (rows written
// bottom-up by a negative height), or through a band of ARGB rows (libyuv::ConvertToARGB,
// then ARGBToRGB24) where libyuv has no straight way.
enum class Route { kCopy, kRawToRgb24, kArgbToRgb24, kNv12, kNv21, kI420, kYv12, kThroughArgb };

}  // namespace

struct FrameConverter::Format {
  uint32_t v4l2;
  uint32_t libyuv;        // the libyuv FourCC, for ConvertToARGB
  int32_t bytesPerPixel;  // of the first plane
  Layout layout;
  Route route;
  int cost;
  bool evenWidth;   // chroma shared by two columns
  bool evenHeight;  // and by two rows
};

namespace {

// Costs: the order the conversions measure in bench/nimbrel (640 x 480: 24-bit and B,G,R,x
// about 2x a memcpy of the output, the other 32-bit orders 2.6x, RGB565 3.6x, 4:2:2 4.1x,
// NV12/NV21 4.6x, I420/YV12 4.9x, MJPEG 23x); grey, cheap as it is, last of all: it has no
// colour.
constexpr FrameConverter::Format kFormats[] = {
    {V4L2_PIX_FMT_BGR24, libyuv::FOURCC_24BG, 3, Layout::kPacked, Route::kCopy, 0, false, false},
    {V4L2_PIX_FMT_RGB24, libyuv::FOURCC_RAW, 3, Layout::kPacked, Route::kRawToRgb24, 1, false, false},
    // 32-bit RGB: bytes B,G,R,x (libyuv's ARGB) straight; the other byte orders through ARGB.
    {V4L2_PIX_FMT_XBGR32, libyuv::FOURCC_ARGB, 4, Layout::kPacked, Route::kArgbToRgb24, 2, false, false},
    {V4L2_PIX_FMT_ABGR32, libyuv::FOURCC_ARGB, 4, Layout::kPacked, Route::kArgbToRgb24, 2, false, false},
    {V4L2_PIX_FMT_BGR32, libyuv::FOURCC_ARGB, 4, Layout::kPacked, Route::kArgbToRgb24, 2, false, false},
    {V4L2_PIX_FMT_XRGB32, libyuv::FOURCC_BGRA, 4, Layout::kPacked, Route::kThroughArgb, 3, false, false},
    {V4L2_PIX_FMT_ARGB32, libyuv::FOURCC_BGRA, 4, Layout::kPacked, Route::kThroughArgb, 3, false, false},
    {V4L2_PIX_FMT_RGB32, libyuv::FOURCC_BGRA, 4, Layout::kPacked, Route::kThroughArgb, 3, false, false},
    {V4L2_PIX_FMT_RGBX32, libyuv::FOURCC_ABGR, 4, Layout::kPacked, Route::kThroughArgb, 3, false, false},
    {V4L2_PIX_FMT_RGBA32, libyuv::FOURCC_ABGR, 4, Layout::kPacked, Route::kThroughArgb, 3, false, false},
    {V4L2_PIX_FMT_BGRX32, libyuv::FOURCC_RGBA, 4, Layout::kPacked, Route::kThroughArgb, 3, false, false},
    {V4L2_PIX_FMT_BGRA32, libyuv::FOURCC_RGBA, 4, Layout::kPacked, Route::kThroughArgb, 3, false, false},
    {V4L2_PIX_FMT_YUYV, libyuv::FOURCC_YUY2, 2, Layout::kPacked, Route::kThroughArgb, 5, true, false},
    {V4L2_PIX_FMT_UYVY, libyuv::FOURCC_UYVY, 2, Layout::kPacked, Route::kThroughArgb, 5, true, false},
    {V4L2_PIX_FMT_NV12, libyuv::FOURCC_NV12, 1, Layout::kSemiPlanar420, Route::kNv12, 6, true, true},
    {V4L2_PIX_FMT_NV21, libyuv::FOURCC_NV21, 1, Layout::kSemiPlanar420, Route::kNv21, 6, true, true},
    {V4L2_PIX_FMT_YUV420, libyuv::FOURCC_I420, 1, Layout::kPlanar420, Route::kI420, 7, true, true},
    {V4L2_PIX_FMT_YVU420, libyuv::FOURCC_YV12, 1, Layout::kPlanar420, Route::kYv12, 7, true, true},
    {V4L2_PIX_FMT_RGB565, libyuv::FOURCC_RGBP, 2, Layout::kPacked, Route::kThroughArgb, 4, false, false},
    {V4L2_PIX_FMT_GREY, libyuv::FOURCC_J400, 1, Layout::kPacked, Route::kThroughArgb, 9, false, false},
};
constexpr int kMjpegCost = 8;

const FrameConverter::Format* Find(uint32_t pixelFormat) {
  for (const FrameConverter::Format& f : kFormats) {
    if (f.v4l2 == pixelFormat) return &f;
  }
  return nullptr;
}

}  // namespace

FrameConverter::FrameConverter() = default;

FrameConverter::~FrameConverter() {
  if (jpeg_ != nullptr) tjDestroy(static_cast<tjhandle>(jpeg_));
}

bool FrameConverter::Supports(uint32_t pixelFormat) {
  return pixelFormat == V4L2_PIX_FMT_MJPEG || Find(pixelFormat) != nullptr;
}

int FrameConverter::Cost(uint32_t pixelFormat) {
  if (pixelFormat == V4L2_PIX_FMT_MJPEG) return kMjpegCost;
  const Format* f = Find(pixelFormat);
  return f != nullptr ? f->cost : 100;
}

bool FrameConverter::Configure(uint32_t pixelFormat, int32_t w, int32_t h, uint32_t bytesPerLine,
                               bool bottomUp) {
  if (!Supports(pixelFormat) || w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension) return false;
  const Format* f = Find(pixelFormat);
  if (f == nullptr) {  // MJPEG
    if (jpeg_ == nullptr) jpeg_ = tjInitDecompress();
    if (jpeg_ == nullptr) return false;
  } else {
    if ((f->evenWidth && w % 2 != 0) || (f->evenHeight && h % 2 != 0)) return false;
    const uint32_t row = static_cast<uint32_t>(w) * static_cast<uint32_t>(f->bytesPerPixel);
    if (bytesPerLine < row) bytesPerLine = row;
    // ConvertToARGB takes the stored row as a width in pixels (in pixel pairs for 4:2:2);
    // a padding it cannot say is refused. The planar formats' chroma rows are half a luma row.
    const uint32_t unit = static_cast<uint32_t>(f->bytesPerPixel) * (f->evenWidth ? 2u : 1u);
    if (f->route == Route::kThroughArgb && bytesPerLine % unit != 0) return false;
    if (f->layout == Layout::kPlanar420 && bytesPerLine % 2 != 0) return false;
    const size_t luma = static_cast<size_t>(bytesPerLine) * static_cast<size_t>(h);
    switch (f->layout) {
      case Layout::kPacked:
        frameBytes_ = luma;
        break;
      case Layout::kPlanar420:
        frameBytes_ = luma + 2 * (static_cast<size_t>(bytesPerLine / 2) * static_cast<size_t>(h / 2));
        break;
      case Layout::kSemiPlanar420:
        frameBytes_ = luma + static_cast<size_t>(bytesPerLine) * static_cast<size_t>(h / 2);
        break;
    }
    if (f->route == Route::kThroughArgb) argbScratch_.assign(static_cast<size_t>(w) * 4u * kBandRows, 0);
  }
  format_ = f;
  pixelFormat_ = pixelFormat;
  width_ = w;
  height_ = h;
  bytesPerLine_ = bytesPerLine;
  bottomUp_ = bottomUp;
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
  if (format_ == nullptr || length < frameBytes_) return false;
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
  if (format_ == nullptr || length < frameBytes_) return false;
  const int stride = static_cast<int>(bytesPerLine_);
  const int w = width_;
  const uint8_t* second = data + static_cast<size_t>(bytesPerLine_) * height_;  // the first chroma plane
  const uint8_t* third = second + static_cast<size_t>(bytesPerLine_ / 2) * (height_ / 2);
  // A negative height reverses the rows: top-down frames are written bottom-up; frames stored
  // bottom-up already keep their order.
  const int h = bottomUp_ ? height_ : -height_;
  switch (format_->route) {
    case Route::kCopy:
      libyuv::CopyPlane(data, stride, out, outStride, w * 3, h);
      return true;
    case Route::kRawToRgb24:
      return libyuv::RAWToRGB24(data, stride, out, outStride, w, h) == 0;
    case Route::kArgbToRgb24:
      return libyuv::ARGBToRGB24(data, stride, out, outStride, w, h) == 0;
    case Route::kNv12:
      return libyuv::NV12ToRGB24(data, stride, second, stride, out, outStride, w, h) == 0;
    case Route::kNv21:
      return libyuv::NV21ToRGB24(data, stride, second, stride, out, outStride, w, h) == 0;
    case Route::kI420:
      return libyuv::I420ToRGB24(data, stride, second, stride / 2, third, stride / 2, out, outStride, w, h) ==
             0;
    case Route::kYv12:  // V before U
      return libyuv::I420ToRGB24(data, stride, third, stride / 2, second, stride / 2, out, outStride, w, h) ==
             0;
    case Route::kThroughArgb:
      return ConvertThroughArgb(data, length, out);
  }
  return false;
}

bool FrameConverter::ConvertThroughArgb(const uint8_t* data, size_t length, uint8_t* out) {
  const int outStride = width_ * 3;
  // The stored row as ConvertToARGB takes it: a width in pixels.
  const int storedWidth = static_cast<int>(bytesPerLine_) / format_->bytesPerPixel;
  uint8_t* argb = argbScratch_.data();
  // The stored rows band by band. Top-down, picture row (top + i) lands at the bottom-up row
  // (height - 1 - top - i); stored bottom-up, each row stays where it is.
  for (int32_t top = 0; top < height_; top += kBandRows) {
    const int32_t rows = std::min(kBandRows, height_ - top);
    if (libyuv::ConvertToARGB(data, length, argb, width_ * 4, 0, top, storedWidth, height_, width_, rows,
                              libyuv::kRotate0, format_->libyuv) != 0) {
      return false;
    }
    const int32_t at = bottomUp_ ? top : height_ - top - rows;
    uint8_t* dst = out + static_cast<size_t>(at) * outStride;
    const int32_t signedRows = bottomUp_ ? rows : -rows;
    if (libyuv::ARGBToRGB24(argb, width_ * 4, dst, outStride, width_, signedRows) != 0) return false;
  }
  return true;
}

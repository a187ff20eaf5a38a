/*
 * Turns one camera picture at a time into a sample of the connected format. SetFormat fixes the
 * output size and allocates the scaling buffer, so it has to run before Write. Write views the
 * picture top row first, fits it into that buffer when the sizes differ, then copies or converts
 * the result into the caller's memory.
 */
#include "tools/pellucam-filter/SampleWriter.h"

#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cstring>

namespace {

// A view of 32-bit rows, top row first (the stride is negative for rows stored bottom-up).
struct RowsView {
  const uint8_t* top;
  int stride;
};

RowsView TopDown(const CameraPicture& p) {
  if (!p.bottomUp) return {p.pixels, p.stride};
  // The picture's top row is stored last, so the view starts there and the negative stride walks
  // back through memory.
  return {p.pixels + static_cast<size_t>(p.height - 1) * static_cast<size_t>(p.stride), -p.stride};
}

}  // namespace

void SampleWriter::SetFormat(const VideoFormat& format) {
  format_ = format;
  scaled_.assign(static_cast<size_t>(format.width) * static_cast<size_t>(format.height) * 4, 0);
}

bool SampleWriter::Write(const CameraPicture& picture, uint8_t* out, size_t capacity) {
  const int w = format_.width;
  const int h = format_.height;
  const size_t bytes = SampleBytes();
  // SampleBytes is 0 for an unset or undeliverable format, so past this test w and h are even and
  // at least 2.
  if (bytes == 0 || capacity < bytes || picture.pixels == nullptr || picture.width <= 0 ||
      picture.height <= 0 || picture.stride < picture.width * 4) {
    return false;
  }
  RowsView view = TopDown(picture);
  if (picture.width != w || picture.height != h) {
    // Fit the camera's picture into the connected size, keeping its aspect (at least two
    // pixels a side, never more than the size).
    int fitW = w;
    // Full width is tried first, then full height: 640x480 into 1280x720 gives a height of 960,
    // too tall, so the fit becomes 960x720 with 160 black columns on each side.
    int fitH = static_cast<int>(static_cast<int64_t>(picture.height) * w / picture.width) & ~1;
    if (fitH > h) {
      fitH = h;
      fitW = static_cast<int>(static_cast<int64_t>(picture.width) * h / picture.height) & ~1;
    }
    // A very flat picture can round down to nothing: 4000x2 into 320x240 gives a height of 0,
    // raised here to 2.
    fitW = std::clamp(fitW, 2, w);
    fitH = std::clamp(fitH, 2, h);
    const int left = (w - fitW) / 2;
    const int top = (h - fitH) / 2;
    if (fitW != w || fitH != h) libyuv::ARGBRect(scaled_.data(), w * 4, 0, 0, w, h, 0xFF000000u);
    libyuv::ARGBScale(view.top, view.stride, picture.width, picture.height,
                      scaled_.data() + (static_cast<size_t>(top) * w + left) * 4, w * 4, fitW, fitH,
                      libyuv::kFilterBilinear);
    view = {scaled_.data(), w * 4};
  }
  uint8_t* y = out;
  uint8_t* chroma = out + static_cast<size_t>(w) * h;
  switch (format_.format) {
    case PixelFormat::kRgb32:
      if (format_.bottomUp) {
        libyuv::ARGBCopy(view.top, view.stride, out + static_cast<size_t>(h - 1) * w * 4, -w * 4, w, h);
      } else {
        libyuv::ARGBCopy(view.top, view.stride, out, w * 4, w, h);
      }
      return true;
    case PixelFormat::kYuy2:
      return libyuv::ARGBToYUY2(view.top, view.stride, out, w * 2, w, h) == 0;
    case PixelFormat::kNv12:
      return libyuv::ARGBToNV12(view.top, view.stride, y, w, chroma, w, w, h) == 0;
    case PixelFormat::kI420:
      // The V plane follows the quarter-size U plane: at 640x480, U starts at byte 307200 and V at
      // 384000.
      return libyuv::ARGBToI420(view.top, view.stride, y, w, chroma, w / 2,
                                chroma + static_cast<size_t>(w) * h / 4, w / 2, w, h) == 0;
  }
  return false;
}

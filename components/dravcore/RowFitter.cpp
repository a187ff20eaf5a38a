/*
 * Decoded rows gather in a strip that Push counts and Flush hands to sws_scale as one slice.
 * rowsIn_ counts the whole picture and stripRows_ only the waiting rows, so their difference is
 * the slice's first row. Finish then copies the padded output into the caller's image without the
 * padding.
 */
#include "components/dravcore/RowFitter.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <libyuv/planar_functions.h>

// The output stride is rounded up to a multiple of 64: a fitWidth of 100 gives 400 bytes, stored
// as 448.
RowFitter::RowFitter(int32_t width, int32_t height, int32_t fitWidth, int32_t fitHeight)
    : width_(width),
      height_(height),
      fitWidth_(fitWidth),
      fitHeight_(fitHeight),
      rowBytes_(static_cast<size_t>(width) * 4u),
      outStride_((fitWidth * 4 + 63) & ~63) {
  // Returning here leaves sws_ null, which Ready reports.
  if (width <= 0 || height <= 0 || fitWidth <= 0 || fitHeight <= 0) return;
  // Averaging over each output pixel's area: the picture only ever shrinks here.
  sws_ = sws_getContext(width, height, AV_PIX_FMT_BGRA, fitWidth, fitHeight, AV_PIX_FMT_BGRA, SWS_AREA,
                        nullptr, nullptr, nullptr);
  if (sws_ == nullptr) return;
  strip_.assign(rowBytes_ * kStripRows, 0);
  out_.assign(static_cast<size_t>(outStride_) * (static_cast<size_t>(fitHeight) + 1u), 0);
}

RowFitter::~RowFitter() { sws_freeContext(sws_); }

bool RowFitter::Push() {
  ++stripRows_;
  ++rowsIn_;
  // A 40-row picture is flushed after rows 16, 32 and 40, the last slice holding 8 rows from row
  // 32.
  return stripRows_ < kStripRows && rowsIn_ < height_ ? true : Flush();
}

bool RowFitter::Flush() {
  if (stripRows_ == 0) return true;
  const uint8_t* planes[4] = {strip_.data(), nullptr, nullptr, nullptr};
  const int strides[4] = {static_cast<int>(rowBytes_), 0, 0, 0};
  uint8_t* outPlanes[4] = {out_.data(), nullptr, nullptr, nullptr};
  const int outStrides[4] = {outStride_, 0, 0, 0};
  // The slices go in order, top to bottom; each call writes the output rows it completes.
  const int written =
      sws_scale(sws_, planes, strides, rowsIn_ - stripRows_, stripRows_, outPlanes, outStrides);
  // NextRow starts again at the top of the strip.
  stripRows_ = 0;
  return written >= 0;
}

bool RowFitter::Finish(ArgbImage& image) {
  if (sws_ == nullptr || rowsIn_ != height_ || !Flush()) return false;
  image.pixels.assign(static_cast<size_t>(fitWidth_) * static_cast<size_t>(fitHeight_) * 4u, 0);
  if (libyuv::ARGBCopy(out_.data(), outStride_, image.pixels.data(), fitWidth_ * 4, fitWidth_, fitHeight_) !=
      0) {
    image.pixels.clear();
    return false;
  }
  image.width = fitWidth_;
  image.height = fitHeight_;
  return true;
}

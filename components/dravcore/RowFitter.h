// Shrinks a picture into its fitted size while its rows are still being decoded: rows of
// B, G, R, A come in top to bottom, a strip at a time goes to libswscale (which takes its
// input in slices and keeps only the lines its filter needs), and the fitted picture is what
// is left at the end. Memory: the fitted picture and one strip, whatever the picture's size.
// Thread: one at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "components/dravcore/PictureDecoder.h"

struct SwsContext;

class RowFitter {
 public:
  // Rows of `width` pixels, `height` of them, to go into fitWidth x fitHeight.
  RowFitter(int32_t width, int32_t height, int32_t fitWidth, int32_t fitHeight);
  ~RowFitter();
  RowFitter(const RowFitter&) = delete;
  RowFitter& operator=(const RowFitter&) = delete;

  // False when the scaler or its memory could not be had.
  bool Ready() const { return sws_ != nullptr; }
  // The place the next row is decoded into (width * 4 bytes), then Push hands it over.
  uint8_t* NextRow() { return strip_.data() + static_cast<size_t>(stripRows_) * rowBytes_; }
  // False when the scaler refuses the strip.
  bool Push();
  // After every row: the fitted picture, its rows tight. False when rows are missing.
  bool Finish(ArgbImage& image);

 private:
  bool Flush();

  static constexpr int kStripRows = 16;
  SwsContext* sws_ = nullptr;
  int32_t width_, height_, fitWidth_, fitHeight_;
  size_t rowBytes_;
  std::vector<uint8_t> strip_;
  int stripRows_ = 0;
  int32_t rowsIn_ = 0;
  int outStride_;
  std::vector<uint8_t> out_;  // padded rows and a spare one, for the scaler's block writes
};

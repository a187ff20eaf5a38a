// The decoding pipeline of the picture component: file bytes → a 32-bit B,G,R,X image from
// the format's library (TurboJPEG, libpng, FFmpeg) → fitted inside the box with libyuv,
// turned upright, composited on black → 24-bit B,G,R rows, top-down, width * 3 bytes each.
// Thread: any; nothing is shared between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/DravCore.h"
#include "platform/JpegStructure.h"
#include "platform/Os.h"

// An image as a decoder gives it, before fitting: rows of width * 4 bytes, B, G, R, A
// (libyuv's ARGB), in the file's stored orientation.
struct ArgbImage {
  std::vector<uint8_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
  bool hasAlpha = false;
  int orientation = 1;  // EXIF orientation 1..8 that turns the stored image upright
};

// The finished picture: tight top-down rows of width * 3 bytes, B, G, R.
struct DecodedPicture {
  std::vector<uint8_t> bgr;
  int32_t width = 0;
  int32_t height = 0;
};

// Files larger than this are not read.
inline constexpr uint64_t kPictureMaxFileBytes = 256u * 1024u * 1024u;

// The memory a picture may take at its stored size before its data has shown that it decodes:
// a PNG larger than this is decoded into the fitted size as its rows are read, and the
// pictures FFmpeg decodes (which it holds whole) are refused above it.
inline constexpr uint64_t kPictureWholeBytes = 64u * 1024u * 1024u;

// Every decode ends within this long of its start, or fails: the decoders look at the clock
// between rows and reads. JPEGs, which TurboJPEG decodes in one call, are held to the work
// their segments announce instead (below).
inline constexpr uint32_t kPictureDecodeMs = 3000;
class DecodeDeadline {
 public:
  DecodeDeadline() : start_(TickCount()) {}
  bool Passed() const { return TickCount() - start_ >= kPictureDecodeMs; }

 private:
  uint32_t start_;
};

// The size that fits inside boxWidth x boxHeight with the aspect of width x height, rounded
// to the nearest pixel and at least 1 x 1; false for a size or box that is not positive.
bool FitInside(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight, int32_t& fitWidth,
               int32_t& fitHeight);

// The orientation in the first Exif segment of a JPEG before its image data; 1 when there is
// none or it cannot be read.
int JpegExifOrientation(const uint8_t* data, size_t size);

// Each decoder refuses an image of more than kPictureMaxPixels from its header, before
// taking pixel memory, and uses the box to take no more memory than the fitted picture needs:
// DecodeJpeg decodes at the smallest scale that still covers it, DecodePng a large picture
// into the fitted size as it reads its rows, DecodeWithFfmpeg converts to the fitted size.
bool DecodeJpeg(const uint8_t* data, size_t size, int32_t boxWidth, int32_t boxHeight, ArgbImage& image);
bool DecodePng(const uint8_t* data, size_t size, int32_t boxWidth, int32_t boxHeight,
               const DecodeDeadline& deadline, ArgbImage& image);
// BMP, WebP, TIFF and GIF (its first frame) through FFmpeg's image demuxers and decoders.
bool DecodeWithFfmpeg(const uint8_t* data, size_t size, int32_t boxWidth, int32_t boxHeight,
                      const DecodeDeadline& deadline, ArgbImage& image);

// Composites on black, fits inside the box and turns the image upright.
bool FinishPicture(ArgbImage& image, int32_t boxWidth, int32_t boxHeight, DecodedPicture& picture);

// The whole pipeline from the bytes of a file; never throws.
bool DecodePictureBytes(const uint8_t* data, size_t size, int32_t boxWidth, int32_t boxHeight,
                        DecodedPicture& picture);
// Reads a regular file of 1 to kPictureMaxFileBytes bytes; false for anything else.
bool ReadPictureFile(const std::string& path, std::vector<uint8_t>& bytes);

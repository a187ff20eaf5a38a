// Pictures the component tests write for themselves: JPEGs with TurboJPEG (optionally with
// an Exif orientation segment), PNGs with libpng, BMP and TIFF with FFmpeg's encoders.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Rgba {
  uint8_t r, g, b, a;
};
using PixelFunction = std::function<Rgba(int x, int y)>;

// A fresh directory in the temporary folder, removed with everything in it at the end of its
// scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

enum class ExifOrder { kLittle, kBig };

// orientation 0 writes no Exif segment; `camera` encodes as cameras do (4:2:0, quality 90)
// instead of 4:4:4 at quality 95; `progressive` in TurboJPEG's progressive scans.
std::vector<uint8_t> EncodeJpeg(int width, int height, const PixelFunction& pixel, int orientation = 0,
                                ExifOrder order = ExifOrder::kLittle, bool camera = false,
                                bool progressive = false);
std::vector<uint8_t> EncodePng(int width, int height, const PixelFunction& pixel, bool alpha);
// A PNG of 8-bit RGB (or RGBA with `alpha`) rows that `row(y)` gives, each pass in seven of them
// when `interlaced`, at zlib's `level` of compression, unfiltered.
std::vector<uint8_t> WritePngRows(int width, int height, bool alpha, bool interlaced, int level,
                                  const std::function<const uint8_t*(int y)>& row);
// "bmp" or "tiff", through libavcodec; empty when the encoder is missing (the Windows build's
// FFmpeg decodes only).
std::vector<uint8_t> EncodeWithFfmpeg(const char* codec, int width, int height, const PixelFunction& pixel);

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
// The big-endian 32-bit CRC that closes a PNG chunk, over its type and data.
uint32_t PngChunkCrc(const uint8_t* typeAndData, size_t size);

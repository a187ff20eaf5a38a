// Encoding top-down 32-bit pictures (bytes blue, green, red, a fourth) for the control page:
// JPEG with TurboJPEG for the live preview, PNG with libpng for snapshots; and decoding a JPEG or
// PNG file into such a picture (the background picture).
// Thread: a JpegEncoder is used by one thread at a time; EncodePng and DecodePictureFile from
// any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class JpegEncoder {
 public:
  JpegEncoder();
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // False when TurboJPEG refuses the picture; `out` receives the file. The encoder's buffer is
  // kept and grown only when a picture needs more.
  bool Encode(const uint8_t* bgrx, int32_t stride, int32_t width, int32_t height, int quality,
              std::string* out);

 private:
  void* handle_;  // owned tjhandle
  std::vector<uint8_t> buffer_;
};

bool EncodePng(const uint8_t* bgrx, int32_t stride, int32_t width, int32_t height, std::string* out);

struct BgraPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // width * 4 bytes a row, rows from the top, the fourth byte 255
};

// Pictures larger than this are refused (PNG) or decoded smaller (JPEG, by TurboJPEG's scaling).
inline constexpr int32_t kMaxDecodedSide = 8192;
inline constexpr int64_t kMaxDecodedPixels = 8192LL * 8192;
inline constexpr int32_t kJpegDecodeTarget =
    4096;  // a JPEG is decoded at most this wide and high when it can be
inline constexpr int64_t kMaxPictureFileBytes = 64LL << 20;

// A JPEG or PNG file (told by its first bytes) decoded; a transparent PNG is laid on black.
// False, with the reason in words, for a file that is neither, is damaged or too large.
bool DecodePictureFile(const std::string& path, BgraPicture* picture, std::string* why);

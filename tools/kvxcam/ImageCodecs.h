// Encoding top-down 32-bit pictures (bytes blue, green, red, a fourth) for the control page:
// JPEG with TurboJPEG for the live preview, PNG with libpng for snapshots.
// Thread: a JpegEncoder is used by one thread at a time; EncodePng from any thread.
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

// Turns one captured buffer (YUYV, NV12 or MJPEG) into 24-bit B,G,R rows stored bottom-up,
// with libyuv for the raw formats and libjpeg-turbo for MJPEG.
// Threads: one per device session, used under the session's lock; owns its decoder and its
// scratch row memory, both made once per configuration, never per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class FrameConverter {
 public:
  FrameConverter();
  ~FrameConverter();
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  static bool Supports(uint32_t pixelFormat);

  // Prepares for frames of `pixelFormat` at w x h with `bytesPerLine` bytes a stored row
  // (the luma row for NV12). False for an unsupported format or a size it cannot hold.
  bool Configure(uint32_t pixelFormat, int32_t w, int32_t h, uint32_t bytesPerLine);

  // The size of the picture in `data`: the configured size for raw formats, the size in
  // the JPEG header for MJPEG. False when the data cannot be a frame (too short, corrupt).
  bool FrameSize(const uint8_t* data, size_t length, int32_t* w, int32_t* h);

  // Converts into `out` (w x h x 3 bytes, of the size FrameSize gave). False when the frame
  // is corrupt; `out` may then hold part of a picture.
  bool Convert(const uint8_t* data, size_t length, uint8_t* out);

 private:
  uint32_t pixelFormat_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint32_t bytesPerLine_ = 0;
  int32_t jpegWidth_ = 0;
  int32_t jpegHeight_ = 0;
  void* jpeg_ = nullptr;              // tjhandle, made on first use
  std::vector<uint8_t> argbScratch_;  // a band of ARGB rows for YUYV
};

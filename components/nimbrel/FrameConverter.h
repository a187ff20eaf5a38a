// Turns one captured buffer into 24-bit B,G,R rows stored bottom-up: every raw format a
// webcam commonly offers (packed and planar YUV, 24- and 32-bit RGB in each byte order,
// RGB565, grey) with libyuv, MJPEG with libjpeg-turbo.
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
  // How dear turning a frame of `pixelFormat` into B,G,R is, for choosing among the formats
  // a device offers at one size: lower is cheaper. Grey, cheap as it is, ranks last but for
  // the unsupported: it has no colour.
  static int Cost(uint32_t pixelFormat);

  // Prepares for frames of `pixelFormat` at w x h with `bytesPerLine` bytes a stored row
  // (the luma row for the planar formats; 0 or less than a row: rows without padding),
  // stored top-down, or bottom-up when `bottomUp` (as Windows stores RGB; MJPEG ignores it).
  // False for an unsupported format or a size it cannot hold.
  bool Configure(uint32_t pixelFormat, int32_t w, int32_t h, uint32_t bytesPerLine, bool bottomUp = false);

  // The size of the picture in `data`: the configured size for raw formats, the size in
  // the JPEG header for MJPEG. False when the data cannot be a frame (too short, corrupt).
  bool FrameSize(const uint8_t* data, size_t length, int32_t* w, int32_t* h);

  // Converts into `out` (w x h x 3 bytes, of the size FrameSize gave). False when the frame
  // is corrupt; `out` may then hold part of a picture.
  bool Convert(const uint8_t* data, size_t length, uint8_t* out);

  struct Format;  // what the converter knows of one raw format

 private:
  bool ConvertThroughArgb(const uint8_t* data, size_t length, uint8_t* out);

  const Format* format_ = nullptr;  // null for MJPEG or before Configure
  uint32_t pixelFormat_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint32_t bytesPerLine_ = 0;
  bool bottomUp_ = false;  // the stored rows run from the picture's bottom
  size_t frameBytes_ = 0;  // the bytes of one raw frame
  int32_t jpegWidth_ = 0;
  int32_t jpegHeight_ = 0;
  void* jpeg_ = nullptr;              // owned tjhandle, made on first use
  std::vector<uint8_t> argbScratch_;  // a band of ARGB rows for the formats converted through ARGB
};

// Writes a camera picture into a sample of the connected format with libyuv: scaled to the
// connected size when the camera's differs (keeping its aspect, black bars beside), then
// stored as RGB32 rows bottom-up or top-down, or converted to YUY2, NV12 or I420 (BT.601,
// studio range, as webcams deliver).
// Threads: the streaming thread; SetFormat before it starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/pellucam-filter/CameraReader.h"
#include "tools/pellucam-filter/VideoFormat.h"

class SampleWriter {
 public:
  // Takes the connected format; the scaling memory is sized here, not per frame.
  void SetFormat(const VideoFormat& format);
  const VideoFormat& format() const { return format_; }
  // Bytes of one sample of the format.
  size_t SampleBytes() const { return ImageBytes(format_.format, format_.width, format_.height); }
  // Writes `picture` into `out`; false when `capacity` is below SampleBytes or the picture
  // is unusable.
  bool Write(const CameraPicture& picture, uint8_t* out, size_t capacity);

 private:
  VideoFormat format_;
  std::vector<uint8_t> scaled_;  // the picture at the connected size, rows top-down
};

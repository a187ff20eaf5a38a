/*
 * Describes a tightly packed 24-bit bottom-up frame in a record that starts all zero, so a rate of
 * 0 or less leaves the frame time and bit rate at 0.
 */
#include "components/nimbrel/CaptureDevice.h"

#include <cstring>

void DescribeBgrFrame(VideoFormatRecord* record, int32_t w, int32_t h, double rate, uint32_t aspectX,
                      uint32_t aspectY) {
  std::memset(record, 0, sizeof(*record));
  const uint32_t bytes = static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * 3u;
  record->rcSource = VideoRect{0, 0, w, h};
  record->rcTarget = VideoRect{0, 0, w, h};
  if (rate > 0.0) {
    // In units of 100 ns, rounded to the nearest: 30 frames per second give 333333.
    record->AvgTimePerFrame = static_cast<int64_t>(10000000.0 / rate + 0.5);
    const double bits = static_cast<double>(bytes) * 8.0 * rate;
    // Capped, because converting a double beyond the range of uint32_t is undefined.
    record->dwBitRate = bits >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(bits);
  }
  record->dwPictAspectRatioX = aspectX;
  record->dwPictAspectRatioY = aspectY;
  BitmapInfoHeader& bmi = record->bmiHeader;
  bmi.biSize = sizeof(BitmapInfoHeader);
  bmi.biWidth = w;
  bmi.biHeight = h;  // positive: bottom-up
  bmi.biPlanes = 1;
  bmi.biBitCount = 24;
  bmi.biCompression = 0;
  bmi.biSizeImage = bytes;
}

// The 112-byte video format record exchanged with the capture proxy and the virtual camera
// driver, with its 40-byte bitmap header at byte 72. Every field is little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

// Fixes the byte layout of a video format record, which opens with two rectangles and ends with a
// nested bitmap header. Integers of set width and naturally aligned fields give the layout without
// packing directives, and the asserts stop the build if a checked offset or size changes. Nothing
// here swaps bytes, so the fields are read in the host's own order.
struct BitmapInfoHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;  // positive: rows stored bottom-up; negative: top-down
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};

struct VideoRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// The 8-byte AvgTimePerFrame falls at 16 + 16 + 4 + 4 = 40, a multiple of 8, so no padding goes
// before it.
struct VideoFormatRecord {
  VideoRect rcSource;
  VideoRect rcTarget;
  uint32_t dwBitRate;
  uint32_t dwBitErrorRate;
  // A duration, not a rate: 30 frames per second is about 333333.
  int64_t AvgTimePerFrame;  // 100-nanosecond units
  uint32_t dwInterlaceFlags;
  uint32_t dwCopyProtectFlags;
  uint32_t dwPictAspectRatioX;
  uint32_t dwPictAspectRatioY;
  uint32_t dwControlFlags;
  uint32_t dwReserved2;
  BitmapInfoHeader bmiHeader;
};

static_assert(sizeof(BitmapInfoHeader) == 40);
static_assert(offsetof(BitmapInfoHeader, biWidth) == 4);
static_assert(offsetof(BitmapInfoHeader, biHeight) == 8);
static_assert(offsetof(BitmapInfoHeader, biPlanes) == 12);
static_assert(offsetof(BitmapInfoHeader, biBitCount) == 14);
static_assert(offsetof(BitmapInfoHeader, biCompression) == 16);
static_assert(offsetof(BitmapInfoHeader, biSizeImage) == 20);
static_assert(offsetof(VideoFormatRecord, AvgTimePerFrame) == 40);
static_assert(offsetof(VideoFormatRecord, dwPictAspectRatioX) == 56);
static_assert(offsetof(VideoFormatRecord, dwPictAspectRatioY) == 60);
static_assert(offsetof(VideoFormatRecord, bmiHeader) == 72);
// Counted from the start of the record, for code that addresses it as raw bytes: 72 + 4 = 76.
static_assert(offsetof(VideoFormatRecord, bmiHeader) + offsetof(BitmapInfoHeader, biWidth) == 76);
static_assert(offsetof(VideoFormatRecord, bmiHeader) + offsetof(BitmapInfoHeader, biHeight) == 80);
static_assert(offsetof(VideoFormatRecord, bmiHeader) + offsetof(BitmapInfoHeader, biBitCount) == 86);
static_assert(sizeof(VideoFormatRecord) == 112);

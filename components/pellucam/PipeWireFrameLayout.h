// How a frame of each format the PipeWire node offers lies in one buffer: BGRx, YUY2, and
// I420 with its three planes one after the other. Strides and plane offsets are GStreamer's
// defaults for the size (rows of 4-byte multiples), which is what PipeWire consumers assume
// for a buffer with one data block; for widths that are multiples of 8 they are the tight
// layout as well.
#pragma once

#include <cstdint>

struct PipeWireFrameLayout {
  uint32_t format = 0;  // an SPA video format: SPA_VIDEO_FORMAT_BGRx, _YUY2 or _I420
  int32_t width = 0;
  int32_t height = 0;
  int32_t planes = 0;
  int32_t stride[3] = {};
  uint32_t offset[3] = {};
  uint32_t bytes = 0;
};

// The layout of `format` at width x height; false for another format or a size outside
// 1..4096 a side.
bool MakePipeWireFrameLayout(uint32_t format, int32_t width, int32_t height, PipeWireFrameLayout* layout);
// Converts a top-down 32-bit frame (bytes blue, green, red and a fourth) of the layout's size
// into `out` (layout.bytes long), with libyuv. A negative `stride` reads the rows upwards.
bool WritePipeWireFrame(const PipeWireFrameLayout& layout, const uint8_t* bgrx, int stride, uint8_t* out);

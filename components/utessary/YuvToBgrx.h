// Decoded frames that need no scaling, converted to 32-bit BGRX by libyuv's row kernels, which
// do the job in one pass at less CPU than libswscale's unscaled path: planar 4:2:0 (limited or
// full range) and NV12 / NV21, with libswscale's default coefficients (BT.601), so that both
// give the same picture within a step of rounding. Any other frame is left to libswscale.
// Thread: no state; any thread.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

// Whether ConvertYuvToBgrx takes frames of this pixel format.
bool YuvToBgrxTakes(int pixelFormat);

// Converts `frame` at its own size into `rows` (the first stored row, `stride` bytes apart),
// the picture's top row last when `bottomUp`. False, with nothing written, for a format it
// does not take.
bool ConvertYuvToBgrx(const AVFrame* frame, uint8_t* rows, int32_t stride, bool bottomUp);

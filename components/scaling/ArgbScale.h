// The components' one scaler of 32-bit pixels (B, G, R and a fourth byte), libyuv's bilinear
// filter with weights that sum to one: a flat colour comes out as it went in.
// libyuv's 32-bit scaler blends two columns with weights that sum to 127/128 and truncates, so
// every scale that changes the width darkens a picture by up to two levels (a grey 131 comes
// out 129, 255 comes out 253). Such scales go through libyuv's plane scaler instead, one
// channel at a time, which samples the same positions and rounds; a scale that keeps the width
// only blends rows, which the 32-bit scaler rounds exactly, and stays there.
// Thread: any thread; each thread keeps its own channel planes, grown to the largest image it
// has scaled and never shrunk or freed before the thread ends, so a steady stream of frames
// allocates nothing here.
#pragma once

#include <cstdint>

#include "platform/Result.h"

// Scales `src` (width by |signedHeight| pixels; a negative height reads it from its last row
// up) onto `dst` (dstWidth by dstHeight). `opaque`: the fourth byte of every source pixel is
// 255 and the destination's becomes 255 without being scaled. E_INVALIDARG for sizes that are
// not positive, E_OUTOFMEMORY when this thread's planes cannot grow.
HRESULT ScaleArgbBilinear(const uint8_t* src, int32_t srcStride, int32_t width, int32_t signedHeight,
                          uint8_t* dst, int32_t dstStride, int32_t dstWidth, int32_t dstHeight, bool opaque);

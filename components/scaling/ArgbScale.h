// The components' one scaler of 32-bit pixels (B, G, R and a fourth byte): libyuv's bilinear
// filter, with a flat colour coming out as it went in.
// libyuv's 32-bit scaler blends two columns with weights that sum to 127/128 and truncates, so
// a scale that changes the width darkens a picture by up to two levels (a grey 131 comes out
// 129, 255 comes out 253); blending rows it rounds exactly. So the width is scaled as rows are:
// bands of the picture are turned a quarter (libyuv's rotation), scaled, and turned back; the
// height is scaled directly, before the width when it shrinks and after it when it grows, so
// that the turned picture is the smaller one. The sampling positions are the 32-bit scaler's.
// Shrinks by an even whole ratio on both axes, which libyuv makes by averaging or picking whole
// pixels, exactly, go straight through it.
// Thread: any thread; each thread keeps its own working memory, grown to the largest image it
// has scaled and never shrunk or freed before the thread ends, so a steady stream of frames
// allocates nothing here.
#pragma once

#include <cstdint>

#include "platform/Result.h"

// Scales `src` (width by |signedHeight| pixels; a negative height reads it from its last row
// up) onto `dst` (dstWidth by dstHeight). E_INVALIDARG for sizes that are not positive or
// memory that is null, E_OUTOFMEMORY when this thread's working memory cannot grow.
HRESULT ScaleArgbBilinear(const uint8_t* src, int32_t srcStride, int32_t width, int32_t signedHeight,
                          uint8_t* dst, int32_t dstStride, int32_t dstWidth, int32_t dstHeight);

/*
 * Works out where the planes of a video frame lie in one contiguous buffer and converts 32-bit
 * frames into that arrangement. A layout is computed once for a format and size, then passed to
 * each write, which takes its strides and plane offsets from it and does no size checks of its
 * own.
 */
#include "components/pellucam/PipeWireFrameLayout.h"

#include <spa/param/video/raw.h>

#include "libyuv/convert_from_argb.h"
#include "libyuv/planar_functions.h"

namespace {

// Rounds a non-negative `v` up to a multiple of `to`: RoundUp(322, 4) is 325 / 4 * 4 = 324.
int32_t RoundUp(int32_t v, int32_t to) { return (v + to - 1) / to * to; }

}  // namespace

bool MakePipeWireFrameLayout(uint32_t format, int32_t width, int32_t height, PipeWireFrameLayout* layout) {
  if (width < 1 || height < 1 || width > 4096 || height > 4096) return false;
  // Filled in a local copy, so a refused format leaves the caller's layout untouched.
  PipeWireFrameLayout l;
  l.format = format;
  l.width = width;
  l.height = height;
  switch (format) {
    case SPA_VIDEO_FORMAT_BGRx:
      l.planes = 1;
      l.stride[0] = width * 4;
      l.bytes = static_cast<uint32_t>(l.stride[0]) * static_cast<uint32_t>(height);
      break;
    case SPA_VIDEO_FORMAT_YUY2:
      l.planes = 1;
      // Two pixels share four bytes, so an odd width still needs the whole last group: 321 gives
      // 642, rounded to 644.
      l.stride[0] = RoundUp(width * 2, 4);
      l.bytes = static_cast<uint32_t>(l.stride[0]) * static_cast<uint32_t>(height);
      break;
    case SPA_VIDEO_FORMAT_I420: {
      l.planes = 3;
      l.stride[0] = RoundUp(width, 4);
      l.stride[1] = l.stride[2] = RoundUp(RoundUp(width, 2) / 2, 4);
      // Chroma has half the rows of luma, so an odd height is made even first. At 322 x 241 the
      // strides are 324 and 164 and the rows 242 and 121, which puts the planes at 0, 78408 and
      // 98252, 118096 bytes in all.
      const uint32_t lumaRows = static_cast<uint32_t>(RoundUp(height, 2));
      const uint32_t chromaRows = lumaRows / 2;
      l.offset[1] = static_cast<uint32_t>(l.stride[0]) * lumaRows;
      l.offset[2] = l.offset[1] + static_cast<uint32_t>(l.stride[1]) * chromaRows;
      l.bytes = l.offset[2] + static_cast<uint32_t>(l.stride[2]) * chromaRows;
      break;
    }
    default:
      return false;
  }
  *layout = l;
  return true;
}

bool WritePipeWireFrame(const PipeWireFrameLayout& l, const uint8_t* bgrx, int stride, uint8_t* out) {
  switch (l.format) {
    case SPA_VIDEO_FORMAT_BGRx:
      // libyuv names ARGB by the little-endian word, so its bytes in memory are blue, green, red,
      // alpha, the order of BGRx.
      return libyuv::ARGBCopy(bgrx, stride, out, l.stride[0], l.width, l.height) == 0;
    case SPA_VIDEO_FORMAT_YUY2:
      return libyuv::ARGBToYUY2(bgrx, stride, out, l.stride[0], l.width, l.height) == 0;
    case SPA_VIDEO_FORMAT_I420:
      return libyuv::ARGBToI420(bgrx, stride, out, l.stride[0], out + l.offset[1], l.stride[1],
                                out + l.offset[2], l.stride[2], l.width, l.height) == 0;
    default:
      return false;
  }
}

/*
 * Works out where a video frame's planes sit in one buffer, and converts a 32-bit frame into that
 * arrangement. The layout struct joins the two steps: the writer uses its strides and offsets
 * unchecked, so a layout must have been made successfully first and `out` must hold its `bytes`.
 */
#include "components/pellucam/PipeWireFrameLayout.h"

#include <spa/param/video/raw.h>

#include <cstddef>
#include <cstring>

#include "libyuv/convert_from_argb.h"

namespace {

int32_t RoundUp(int32_t v, int32_t to) { return (v + to - 1) / to * to; }

}  // namespace

bool MakePipeWireFrameLayout(uint32_t format, int32_t width, int32_t height, PipeWireFrameLayout* layout) {
  // The upper bound also keeps the 32-bit sums in range: 4096 x 4096 x 4 is 67108864 bytes.
  if (width < 1 || height < 1 || width > 4096 || height > 4096) return false;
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
      // YUY2 stores pixels in pairs of 4 bytes, so an odd width is padded: 321 pixels give 642,
      // rounded to 644.
      l.stride[0] = RoundUp(width * 2, 4);
      l.bytes = static_cast<uint32_t>(l.stride[0]) * static_cast<uint32_t>(height);
      break;
    case SPA_VIDEO_FORMAT_I420: {
      l.planes = 3;
      l.stride[0] = RoundUp(width, 4);
      // At 322 x 241 the strides are 324 and 164 (161 rounded up); with 242 luma and 121 chroma
      // rows the offsets are 78408 and 98252, the total 118096.
      l.stride[1] = l.stride[2] = RoundUp(RoundUp(width, 2) / 2, 4);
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
    case SPA_VIDEO_FORMAT_BGRx: {
      // Row by row through the C library's memcpy rather than libyuv's row copy, whose
      // `rep movsb` runs many times slower on some processors when the two rows sit at
      // different offsets within a cache line.
      const size_t rowBytes = static_cast<size_t>(l.width) * 4;
      for (int32_t y = 0; y < l.height; ++y) {
        std::memcpy(out + static_cast<ptrdiff_t>(y) * l.stride[0], bgrx + static_cast<ptrdiff_t>(y) * stride,
                    rowBytes);
      }
      return true;
    }
    case SPA_VIDEO_FORMAT_YUY2:
      return libyuv::ARGBToYUY2(bgrx, stride, out, l.stride[0], l.width, l.height) == 0;
    case SPA_VIDEO_FORMAT_I420:
      return libyuv::ARGBToI420(bgrx, stride, out, l.stride[0], out + l.offset[1], l.stride[1],
                                out + l.offset[2], l.stride[2], l.width, l.height) == 0;
    default:
      return false;
  }
}

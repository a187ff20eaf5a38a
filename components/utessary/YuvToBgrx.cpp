/*
 * Chooses the libyuv converter by the frame's pixel format and passes it the planes and row sizes
 * as the decoder laid them out. The two switches must list the same formats, since a caller may
 * ask the first before it uses the second.
 */
#include "components/utessary/YuvToBgrx.h"

#include <libyuv/convert_argb.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

bool YuvToBgrxTakes(int pixelFormat) {
  switch (pixelFormat) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_NV21:
      return true;
    default:
      return false;
  }
}

bool ConvertYuvToBgrx(const AVFrame* frame, uint8_t* rows, int32_t stride, bool bottomUp) {
  const int width = frame->width;
  // libyuv stores from the last row up when given a negative height.
  const int height = bottomUp ? -frame->height : frame->height;
  const uint8_t* const* p = frame->data;
  const int* s = frame->linesize;
  int r = -1;
  switch (frame->format) {
    case AV_PIX_FMT_YUV420P:
      // libyuv names ARGB by the little-endian word, so the bytes in memory run B, G, R, A.
      r = libyuv::I420ToARGB(p[0], s[0], p[1], s[1], p[2], s[2], rows, stride, width, height);
      break;
    case AV_PIX_FMT_YUVJ420P:
      r = libyuv::J420ToARGB(p[0], s[0], p[1], s[1], p[2], s[2], rows, stride, width, height);
      break;
    case AV_PIX_FMT_NV12:
      r = libyuv::NV12ToARGB(p[0], s[0], p[1], s[1], rows, stride, width, height);
      break;
    case AV_PIX_FMT_NV21:
      r = libyuv::NV21ToARGB(p[0], s[0], p[1], s[1], rows, stride, width, height);
      break;
    default:
      return false;
  }
  return r == 0;
}

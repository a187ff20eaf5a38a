#include "components/utessary/DisplayOrientation.h"

#include <libyuv/planar_functions.h>
#include <libyuv/rotate_argb.h>

#include <cstdlib>

int OrientationFromDisplayMatrix(const int32_t* m) {
  if (m == nullptr) return 1;
  // Where the matrix sends the picture's axes: a = m[0], b = m[1], c = m[3], d = m[4]. The
  // larger pair says whether the picture stays upright or turns a quarter; their signs say
  // which way, and whether it is mirrored.
  const int64_t a = m[0], b = m[1], c = m[3], d = m[4];
  if (std::llabs(a) + std::llabs(d) >= std::llabs(b) + std::llabs(c)) {
    if (a >= 0) return d >= 0 ? 1 : 4;
    return d >= 0 ? 2 : 3;
  }
  if (b >= 0) return c < 0 ? 6 : 5;
  return c > 0 ? 8 : 7;
}

namespace {

// A picture held bottom-up is the upright one flipped; showing it in an orientation and
// flipping back is showing the flipped picture in the orientation that, flipped on both
// sides, is the same: the quarter turns change direction, mirrors and flips stay.
int OnFlipped(int orientation) {
  switch (orientation) {
    case 5:
      return 7;
    case 6:
      return 8;
    case 7:
      return 5;
    case 8:
      return 6;
    default:
      return orientation;
  }
}

}  // namespace

bool OrientBottomUp(const uint8_t* in, int inStride, int width, int height, int orientation, uint8_t* out,
                    int outStride) {
  int r = 0;
  switch (OnFlipped(orientation)) {
    case 2:
      r = libyuv::ARGBMirror(in, inStride, out, outStride, width, height);
      break;
    case 3:
      r = libyuv::ARGBRotate(in, inStride, out, outStride, width, height, libyuv::kRotate180);
      break;
    case 4:
      r = libyuv::ARGBCopy(in, inStride, out, outStride, width, -height);
      break;
    case 5:  // flipped, then a quarter turn clockwise
      r = libyuv::ARGBRotate(in, inStride, out, outStride, width, -height, libyuv::kRotate90);
      break;
    case 6:
      r = libyuv::ARGBRotate(in, inStride, out, outStride, width, height, libyuv::kRotate90);
      break;
    case 7:  // flipped, then a quarter turn counterclockwise
      r = libyuv::ARGBRotate(in, inStride, out, outStride, width, -height, libyuv::kRotate270);
      break;
    case 8:
      r = libyuv::ARGBRotate(in, inStride, out, outStride, width, height, libyuv::kRotate270);
      break;
    default:
      r = libyuv::ARGBCopy(in, inStride, out, outStride, width, height);
      break;
  }
  return r == 0;
}

// Fitting, turning and the final 24-bit rows, all with libyuv.
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/rotate_argb.h>

#include "components/dravcore/PictureDecoder.h"
#include "components/scaling/ArgbScale.h"
#include "platform/DravCore.h"

namespace {

// Rounds to nearest with halves going up, for positive values: 5 / 2 gives (10 + 2) / 4 = 3, and 7
// / 3 gives (14 + 3) / 6 = 2.
int32_t RoundedRatio(int64_t numerator, int64_t denominator) {
  return static_cast<int32_t>((2 * numerator + denominator) / (2 * denominator));
}

// Turns a stored image upright for its EXIF orientation; `out` gets the upright size.
bool Orient(const std::vector<uint8_t>& in, int32_t width, int32_t height, int orientation,
            std::vector<uint8_t>& scratch, std::vector<uint8_t>& out) {
  const int stride = width * 4;
  const bool turned = orientation >= 5;
  // A quarter turn makes the stored height the row length of the output; the total byte count
  // stays the same.
  const int outStride = (turned ? height : width) * 4;
  out.resize(in.size());
  int r = 0;
  switch (orientation) {
    case 2:
      r = libyuv::ARGBMirror(in.data(), stride, out.data(), outStride, width, height);
      break;
    case 3:
      r = libyuv::ARGBRotate(in.data(), stride, out.data(), outStride, width, height, libyuv::kRotate180);
      break;
    case 4:
      // A negative height makes libyuv read the source from its last row up, which flips the
      // picture top to bottom.
      r = libyuv::ARGBCopy(in.data(), stride, out.data(), outStride, width, -height);
      break;
    case 5:  // transpose: a quarter turn clockwise, then mirrored
    case 7:  // transverse: a quarter turn clockwise, then flipped
      // The second step works on the turned image, so width and height change places in its
      // arguments. In a 3 x 2 image the pixel at (2, 0) turns to (1, 2); mirroring takes it to (0,
      // 2), flipping to (1, 0).
      scratch.resize(in.size());
      r = libyuv::ARGBRotate(in.data(), stride, scratch.data(), outStride, width, height, libyuv::kRotate90);
      if (r == 0 && orientation == 5) {
        r = libyuv::ARGBMirror(scratch.data(), outStride, out.data(), outStride, height, width);
      } else if (r == 0) {
        r = libyuv::ARGBCopy(scratch.data(), outStride, out.data(), outStride, height, -width);
      }
      break;
    case 6:
      r = libyuv::ARGBRotate(in.data(), stride, out.data(), outStride, width, height, libyuv::kRotate90);
      break;
    case 8:
      r = libyuv::ARGBRotate(in.data(), stride, out.data(), outStride, width, height, libyuv::kRotate270);
      break;
    default:
      r = libyuv::ARGBCopy(in.data(), stride, out.data(), outStride, width, height);
      break;
  }
  return r == 0;
}

}  // namespace

bool FitInside(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight, int32_t& fitWidth,
               int32_t& fitHeight) {
  if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return false;
  // Compares the two aspects by cross-multiplying in 64 bits, which avoids division and overflow.
  // 4000 x 3000 in a box of 800 x 800 takes the first branch and gives 800 x 600; a smaller
  // picture is enlarged the same way.
  if (static_cast<int64_t>(width) * boxHeight >= static_cast<int64_t>(height) * boxWidth) {
    fitWidth = boxWidth;  // as wide as the box or wider: the width decides
    fitHeight = RoundedRatio(static_cast<int64_t>(height) * boxWidth, width);
  } else {
    fitHeight = boxHeight;
    fitWidth = RoundedRatio(static_cast<int64_t>(width) * boxHeight, height);
  }
  // A very thin picture can round to nothing: 10000 x 1 in 100 x 100 gives a height of 0, raised
  // to 1 here.
  if (fitWidth < 1) fitWidth = 1;
  if (fitHeight < 1) fitHeight = 1;
  if (fitWidth > boxWidth) fitWidth = boxWidth;
  if (fitHeight > boxHeight) fitHeight = boxHeight;
  return true;
}

bool FinishPicture(ArgbImage& image, int32_t boxWidth, int32_t boxHeight, DecodedPicture& picture) {
  const int32_t w = image.width;
  const int32_t h = image.height;
  // The libyuv calls below get only pointers and strides, so the buffer must hold exactly the rows
  // that the size announces.
  if (w <= 0 || h <= 0 || image.pixels.size() != static_cast<size_t>(w) * static_cast<size_t>(h) * 4u)
    return false;
  const int orientation = image.orientation >= 1 && image.orientation <= 8 ? image.orientation : 1;
  const bool turned = orientation >= 5;
  int32_t fitWidth = 0, fitHeight = 0;
  // The box applies to the upright picture, but scaling comes before turning, so the fitted size
  // is swapped back for the stored image. A 4000 x 3000 image with orientation 6 in a 600 x 800
  // box fits as 600 x 800 and is scaled to 800 x 600.
  if (!FitInside(turned ? h : w, turned ? w : h, boxWidth, boxHeight, fitWidth, fitHeight)) return false;
  const int32_t storedWidth = turned ? fitHeight : fitWidth;
  const int32_t storedHeight = turned ? fitWidth : fitHeight;

  // Transparent pixels become black: each colour is multiplied by its alpha.
  if (image.hasAlpha &&
      libyuv::ARGBAttenuate(image.pixels.data(), w * 4, image.pixels.data(), w * 4, w, h) != 0) {
    return false;
  }
  std::vector<uint8_t> scaled;
  // `fitted` and later `source` point at whichever buffer holds the current result, so steps that
  // are not needed cost no copy. The vectors they point to must live until the last conversion.
  const std::vector<uint8_t>* fitted = &image.pixels;
  if (storedWidth != w || storedHeight != h) {
    scaled.resize(static_cast<size_t>(storedWidth) * static_cast<size_t>(storedHeight) * 4u);
    // Bilinear, up or down, as every scale of the library: a flat colour stays as it is.
    if (Failed(ScaleArgbBilinear(image.pixels.data(), w * 4, w, h, scaled.data(), storedWidth * 4,
                                 storedWidth, storedHeight))) {
      return false;
    }
    // Swapping with an empty vector gives the memory back, which clear() need not do. `image` is
    // used up from here on, and `fitted` has to move to `scaled` because it still points at the
    // emptied vector.
    std::vector<uint8_t>().swap(image.pixels);  // the full decode is no longer needed
    fitted = &scaled;
  }
  std::vector<uint8_t> scratch;
  std::vector<uint8_t> upright;
  const std::vector<uint8_t>* source = fitted;
  if (orientation != 1) {
    if (!Orient(*fitted, storedWidth, storedHeight, orientation, scratch, upright)) return false;
    source = &upright;
  }
  // By now the rows are upright, so the fitted size applies unswapped. The conversion drops the
  // fourth byte of each pixel, whose alpha has already been multiplied into the colours.
  picture.bgr.resize(static_cast<size_t>(fitWidth) * static_cast<size_t>(fitHeight) * 3u);
  if (libyuv::ARGBToRGB24(source->data(), fitWidth * 4, picture.bgr.data(), fitWidth * 3, fitWidth,
                          fitHeight) != 0) {
    return false;
  }
  // The size is set only once the rows are complete; after a failure `picture` keeps its earlier
  // width and height.
  picture.width = fitWidth;
  picture.height = fitHeight;
  return true;
}

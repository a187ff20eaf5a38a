// JPEG through TurboJPEG: the header gives the size, the scale is the smallest of
// TurboJPEG's scaling factors whose result still covers the fitted size, so a large photo
// meant for a small box is decoded at 1/2, 1/4 or 1/8 of its size. Before anything is
// decoded the file's segments are surveyed: a file whose scans would take too long is
// refused (TurboJPEG's own scan limit is also asked for). TurboJPEG catches libjpeg's error
// exits itself; a warning (a truncated file) stops the decode and counts as a failure, so a
// file that ends early costs no more than the data it holds. Four-channel files (CMYK, and
// YCCK, which TurboJPEG turns into CMYK) are converted from their inks.
#include <turbojpeg.h>

#include "components/dravcore/PictureDecoder.h"
#include "platform/DravCore.h"

namespace {

struct TjHandle {
  tjhandle handle = tjInitDecompress();
  ~TjHandle() {
    if (handle != nullptr) tjDestroy(handle);
  }
};

// The smallest of TurboJPEG's reductions of width x height that still covers the target.
void ChooseScale(int width, int height, int targetWidth, int targetHeight, int& scaledWidth,
                 int& scaledHeight) {
  scaledWidth = width;
  scaledHeight = height;
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  for (int i = 0; factors != nullptr && i < count; ++i) {
    const tjscalingfactor f = factors[i];
    if (f.num > f.denom) continue;  // enlarging is left to the scaler
    const int w = TJSCALED(width, f);
    const int h = TJSCALED(height, f);
    if (w >= targetWidth && h >= targetHeight &&
        static_cast<int64_t>(w) * h < static_cast<int64_t>(scaledWidth) * scaledHeight) {
      scaledWidth = w;
      scaledHeight = h;
    }
  }
}

// C, M, Y, K pixels to B, G, R, X in place. Files with an Adobe segment (all that Adobe's
// programs write) store each ink inverted, 255 for none; others store the ink itself.
void InksToBgrx(uint8_t* pixels, size_t count, bool inverted) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t* p = pixels + i * 4;
    const int c = inverted ? p[0] : 255 - p[0];
    const int m = inverted ? p[1] : 255 - p[1];
    const int y = inverted ? p[2] : 255 - p[2];
    const int k = inverted ? p[3] : 255 - p[3];
    p[0] = static_cast<uint8_t>((y * k + 127) / 255);
    p[1] = static_cast<uint8_t>((m * k + 127) / 255);
    p[2] = static_cast<uint8_t>((c * k + 127) / 255);
    p[3] = 255;
  }
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, int32_t boxWidth, int32_t boxHeight, ArgbImage& image) {
  TjHandle tj;
  if (tj.handle == nullptr || size == 0 || size > 0x7fffffffu) return false;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.handle, data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                          &colorspace) != 0) {
    return false;
  }
  if (width <= 0 || height <= 0 ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kPictureMaxPixels) {
    return false;
  }
  JpegSurvey survey;
  if (!SurveyJpeg(data, size, survey) || !JpegWorkAllowed(survey)) return false;
  const int orientation = JpegExifOrientation(data, size);
  const bool turned = orientation >= 5;  // upright, width and height swap
  int32_t fitWidth = 0, fitHeight = 0;
  if (!FitInside(turned ? height : width, turned ? width : height, boxWidth, boxHeight, fitWidth,
                 fitHeight)) {
    return false;
  }
  int scaledWidth = 0, scaledHeight = 0;  // in the stored orientation
  ChooseScale(width, height, turned ? fitHeight : fitWidth, turned ? fitWidth : fitHeight, scaledWidth,
              scaledHeight);
  const bool inks = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  const size_t pixels = static_cast<size_t>(scaledWidth) * static_cast<size_t>(scaledHeight);
  image.pixels.assign(pixels * 4u, 0);
  if (tjDecompress2(tj.handle, data, static_cast<unsigned long>(size), image.pixels.data(), scaledWidth,
                    scaledWidth * 4, scaledHeight, inks ? TJPF_CMYK : TJPF_BGRX,
                    TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0) {
    image.pixels.clear();
    return false;
  }
  if (inks) InksToBgrx(image.pixels.data(), pixels, survey.adobe);
  image.width = scaledWidth;
  image.height = scaledHeight;
  image.hasAlpha = false;
  image.orientation = orientation;
  return true;
}

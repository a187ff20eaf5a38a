// JPEG through TurboJPEG: the header gives the size, the scale is the smallest of
// TurboJPEG's scaling factors whose result still covers the fitted size, so a large photo
// meant for a small box is decoded at 1/2, 1/4 or 1/8 of its size. TurboJPEG catches
// libjpeg's error exits itself; a warning (a truncated file) counts as a failure.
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
  const int orientation = JpegExifOrientation(data, size);
  const bool turned = orientation >= 5;  // upright, width and height swap
  int32_t fitWidth = 0, fitHeight = 0;
  if (!FitInside(turned ? height : width, turned ? width : height, boxWidth, boxHeight, fitWidth,
                 fitHeight)) {
    return false;
  }
  const int targetWidth = turned ? fitHeight : fitWidth;  // in the stored orientation
  const int targetHeight = turned ? fitWidth : fitHeight;

  int scaledWidth = width, scaledHeight = height;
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
  image.pixels.assign(static_cast<size_t>(scaledWidth) * static_cast<size_t>(scaledHeight) * 4u, 0);
  if (tjDecompress2(tj.handle, data, static_cast<unsigned long>(size), image.pixels.data(), scaledWidth,
                    scaledWidth * 4, scaledHeight, TJPF_BGRX, 0) != 0) {
    image.pixels.clear();
    return false;
  }
  image.width = scaledWidth;
  image.height = scaledHeight;
  image.hasAlpha = false;
  image.orientation = orientation;
  return true;
}

/*
 * Turns BGRX pictures into JPEG or PNG bytes held in a string. Both encoders first refuse a null
 * picture, a size that is not positive or a stride shorter than a row, then compress into memory
 * sized beforehand. The JPEG path keeps its TurboJPEG handle and buffer between calls, while the
 * PNG path allocates its packed rows on each call.
 */
#include "tools/kvxcam/ImageCodecs.h"

#include <libyuv.h>
#include <png.h>
#include <turbojpeg.h>

JpegEncoder::JpegEncoder() : handle_(tjInitCompress()) {}

JpegEncoder::~JpegEncoder() {
  if (handle_ != nullptr) tjDestroy(static_cast<tjhandle>(handle_));
}

bool JpegEncoder::Encode(const uint8_t* bgrx, int32_t stride, int32_t width, int32_t height, int quality,
                         std::string* out) {
  if (handle_ == nullptr || bgrx == nullptr || width <= 0 || height <= 0 || stride < width * 4) return false;
  // The worst-case JPEG size for these dimensions. TJFLAG_NOREALLOC forbids TurboJPEG to grow the
  // buffer, so it must hold this much before the call.
  const unsigned long bound = tjBufSize(width, height, TJSAMP_420);
  if (bound == static_cast<unsigned long>(-1)) return false;
  if (buffer_.size() < bound) buffer_.resize(bound);
  unsigned char* data = buffer_.data();
  unsigned long size = bound;
  if (tjCompress2(static_cast<tjhandle>(handle_), bgrx, width, stride, height, TJPF_BGRX, &data, &size,
                  TJSAMP_420, quality, TJFLAG_NOREALLOC | TJFLAG_FASTDCT) != 0) {
    return false;
  }
  out->assign(reinterpret_cast<const char*>(data), size);
  return true;
}

bool EncodePng(const uint8_t* bgrx, int32_t stride, int32_t width, int32_t height, std::string* out) {
  if (bgrx == nullptr || width <= 0 || height <= 0 || stride < width * 4) return false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  // The fourth byte of the library's pictures means nothing, so the picture goes out as 24-bit
  // rows (libyuv's RGB24 is blue, green, red in memory).
  image.format = PNG_FORMAT_BGR;
  std::vector<uint8_t> rows(static_cast<size_t>(width) * height * 3);
  if (libyuv::ARGBToRGB24(bgrx, stride, rows.data(), width * 3, width, height) != 0) return false;
  png_alloc_size_t size = 0;
  // This libpng macro takes the image itself, not its address, and runs the compression without
  // storing the result, just to learn the size.
  if (!png_image_write_get_memory_size(image, size, 0, rows.data(), width * 3, nullptr)) return false;
  out->resize(size);
  if (!png_image_write_to_memory(&image, out->data(), &size, 0, rows.data(), width * 3, nullptr))
    return false;
  out->resize(size);
  return true;
}

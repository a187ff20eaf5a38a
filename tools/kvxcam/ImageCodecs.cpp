/*
 * Converts between 32-bit pictures in memory and compressed JPEG or PNG bytes. The encoders check
 * the pointer, size and stride first, then hand the finished file back in a string; the JPEG one
 * keeps its TurboJPEG handle and work buffer between calls, while the PNG one starts afresh. For
 * decoding, the file is read whole into memory, the output picture is reset, and the leading bytes
 * choose the decoder, which fills in the size and pixels.
 */
#include "tools/kvxcam/ImageCodecs.h"

#include <libyuv.h>
#include <png.h>
#include <turbojpeg.h>

#include <fstream>

// tjInitCompress gives null when it fails. Nothing is reported here; Encode tests the handle and
// returns false instead.
JpegEncoder::JpegEncoder() : handle_(tjInitCompress()) {}

JpegEncoder::~JpegEncoder() {
  if (handle_ != nullptr) tjDestroy(static_cast<tjhandle>(handle_));
}

bool JpegEncoder::Encode(const uint8_t* bgrx, int32_t stride, int32_t width, int32_t height, int quality,
                         std::string* out) {
  if (handle_ == nullptr || bgrx == nullptr || width <= 0 || height <= 0 || stride < width * 4) return false;
  const unsigned long bound = tjBufSize(width, height, TJSAMP_420);
  // tjBufSize answers -1 for dimensions it cannot handle; as an unsigned long that would be an
  // enormous length to give to resize.
  if (bound == static_cast<unsigned long>(-1)) return false;
  if (buffer_.size() < bound) buffer_.resize(bound);
  unsigned char* data = buffer_.data();
  unsigned long size = bound;
  // TJFLAG_NOREALLOC keeps TurboJPEG from reallocating memory the vector owns, so the buffer must
  // already hold the worst case for this same subsampling. `size` goes in as the room available
  // and comes back as the bytes used.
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
  // libyuv's ARGB is blue, green, red, alpha in memory, so the colours keep their order and the
  // fourth byte is dropped: 640 x 360 goes from 921600 bytes to 691200.
  if (libyuv::ARGBToRGB24(bgrx, stride, rows.data(), width * 3, width, height) != 0) return false;
  png_alloc_size_t size = 0;
  // A first pass without an output buffer finds the file's size, the second writes it, so both
  // must get the same pixels and settings. This is a libpng macro that takes the addresses of
  // `image` and `size` itself.
  if (!png_image_write_get_memory_size(image, size, 0, rows.data(), width * 3, nullptr)) return false;
  out->resize(size);
  if (!png_image_write_to_memory(&image, out->data(), &size, 0, rows.data(), width * 3, nullptr))
    return false;
  out->resize(size);
  return true;
}

namespace {

bool DecodeJpeg(const std::string& file, BgraPicture* picture, std::string* why) {
  tjhandle handle = tjInitDecompress();
  if (handle == nullptr) {
    *why = "the JPEG decoder did not start";
    return false;
  }
  const auto* data = reinterpret_cast<const unsigned char*>(file.data());
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colourspace = 0;
  bool ok =
      tjDecompressHeader3(handle, data, file.size(), &width, &height, &subsampling, &colourspace) == 0 &&
      width > 0 && height > 0;
  if (ok) {
    // The largest of TurboJPEG's scales that keeps the picture within the target.
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; factors != nullptr && i < count; ++i) {
      const int w = TJSCALED(width, factors[i]);
      const int h = TJSCALED(height, factors[i]);
      // For 6000 x 4000, 3/4 gives 4500 x 3000, too wide, and 5/8 gives 3750 x 2500, which is
      // kept. The width doubles as the "none yet" mark, so the picture must arrive with width 0.
      if (w <= kJpegDecodeTarget && h <= kJpegDecodeTarget && (w > picture->width || picture->width == 0)) {
        picture->width = w;
        picture->height = h;
      }
    }
    // No scale fitted, or TurboJPEG listed none: the full size is tried, and the side limit below
    // decides.
    if (picture->width == 0) {
      picture->width = width;
      picture->height = height;
    }
    ok = picture->width <= kMaxDecodedSide && picture->height <= kMaxDecodedSide;
    if (ok) {
      picture->pixels.resize(static_cast<size_t>(picture->width) * picture->height * 4);
      ok = tjDecompress2(handle, data, file.size(), picture->pixels.data(), picture->width,
                         picture->width * 4, picture->height, TJPF_BGRA, 0) == 0;
    }
  }
  tjDestroy(handle);
  if (!ok) *why = "it is not a JPEG picture TurboJPEG can decode, or it is larger than 8192 pixels a side";
  return ok;
}

bool DecodePng(const std::string& file, BgraPicture* picture, std::string* why) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    *why = std::string("it is not a PNG picture libpng can read (") + image.message + ")";
    return false;
  }
  if (image.width == 0 || image.height == 0 || image.width > static_cast<png_uint_32>(kMaxDecodedSide) ||
      image.height > static_cast<png_uint_32>(kMaxDecodedSide) ||
      static_cast<int64_t>(image.width) * image.height > kMaxDecodedPixels) {
    // A successful begin_read leaves libpng holding memory that finish_read would release; leaving
    // before that call means freeing it here.
    png_image_free(&image);
    *why = "it is larger than 8192 pixels a side";
    return false;
  }
  image.format = PNG_FORMAT_BGR;  // without alpha: transparent parts are laid on the background
  const png_color black{0, 0, 0};
  // PNG_IMAGE_SIZE depends on image.format, so the format has to be set first; here it comes to
  // three bytes a pixel, without row padding.
  std::vector<uint8_t> rows(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, &black, rows.data(), 0, nullptr)) {
    *why = std::string("it is a damaged PNG picture (") + image.message + ")";
    png_image_free(&image);
    return false;
  }
  picture->width = static_cast<int32_t>(image.width);
  picture->height = static_cast<int32_t>(image.height);
  picture->pixels.resize(static_cast<size_t>(picture->width) * picture->height * 4);
  // Puts the fourth byte back as 255, as BgraPicture promises.
  return libyuv::RGB24ToARGB(rows.data(), picture->width * 3, picture->pixels.data(), picture->width * 4,
                             picture->width, picture->height) == 0;
}

}  // namespace

bool DecodePictureFile(const std::string& path, BgraPicture* picture, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(0, std::ios::end);
  // A failed open or seek gives -1 and an empty file 0; both are reported as unreadable.
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size <= 0 || size > kMaxPictureFileBytes) {
    *why = size <= 0 ? "it cannot be read" : "it is larger than 64 MiB";
    return false;
  }
  std::string file(static_cast<size_t>(size), '\0');
  in.seekg(0);
  if (!in.read(file.data(), size)) {
    *why = "it cannot be read";
    return false;
  }
  *picture = BgraPicture{};
  // A file shorter than the signature compares as unequal, so no separate length check is needed.
  const auto starts = [&](const char* bytes, size_t count) {
    return file.compare(0, count, bytes, count) == 0;
  };
  if (starts("\xff\xd8\xff", 3)) return DecodeJpeg(file, picture, why);
  if (starts("\x89PNG\r\n\x1a\n", 8)) return DecodePng(file, picture, why);
  *why = "it is not a JPEG or PNG picture";
  return false;
}

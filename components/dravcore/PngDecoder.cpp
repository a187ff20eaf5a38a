// PNG through libpng, read from memory. libpng's error exit is a longjmp to the setjmp of
// the step that ran; the steps hold no objects with destructors, so nothing is skipped, and
// the caller's guard destroys the read structures. Every image comes out as B, G, R, A with
// 8 bits a channel (palettes, grey, tRNS and 16-bit channels expanded or reduced).
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "components/dravcore/PictureDecoder.h"
#include "platform/DravCore.h"

namespace {

struct PngInput {
  const uint8_t* data;
  size_t size;
  size_t position;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t bytes) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  if (input == nullptr || bytes > input->size - input->position) png_error(png, "truncated");
  std::memcpy(out, input->data + input->position, bytes);
  input->position += bytes;
}

void Silence(png_structp, png_const_charp) {}

// libpng's error exit without its message on stderr.
[[noreturn]] void ErrorExit(png_structp png, png_const_charp) { png_longjmp(png, 1); }

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

// Reads the header and sets the transforms; false on a libpng error or a refused size.
bool ReadHeader(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height, bool* alpha) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  if (*width == 0 || *height == 0 || static_cast<uint64_t>(*width) * *height > kPictureMaxPixels)
    return false;
  const int colorType = png_get_color_type(png, info);
  const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  *alpha = hasTrns || (colorType & PNG_COLOR_MASK_ALPHA) != 0;
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  if (!*alpha) png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return png_get_rowbytes(png, info) == static_cast<size_t>(*width) * 4u;
}

bool ReadRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, ArgbImage& image) {
  PngReader reader;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorExit, Silence);
  if (reader.png == nullptr) return false;
  reader.info = png_create_info_struct(reader.png);
  if (reader.info == nullptr) return false;
  PngInput input{data, size, 0};
  png_set_read_fn(reader.png, &input, ReadFromMemory);
  png_set_user_limits(reader.png, kPictureMaxBoxSide * 8u, kPictureMaxBoxSide * 8u);
  png_set_chunk_malloc_max(reader.png, 8u * 1024u * 1024u);

  png_uint_32 width = 0, height = 0;
  bool alpha = false;
  if (!ReadHeader(reader.png, reader.info, &width, &height, &alpha)) return false;
  image.pixels.assign(static_cast<size_t>(width) * height * 4u, 0);
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y)
    rows[y] = image.pixels.data() + static_cast<size_t>(y) * width * 4u;
  if (!ReadRows(reader.png, rows.data())) {
    image.pixels.clear();
    return false;
  }
  image.width = static_cast<int32_t>(width);
  image.height = static_cast<int32_t>(height);
  image.hasAlpha = alpha;
  image.orientation = 1;
  return true;
}

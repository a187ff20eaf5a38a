// PNG through libpng, read from memory. libpng's error exit is a longjmp to the setjmp of
// the step that ran; the steps hold no objects with destructors, so nothing is skipped, and
// the caller's guard destroys the read structures. Every image comes out as B, G, R, A with
// 8 bits a channel (palettes, grey, tRNS and 16-bit channels expanded or reduced).
// Rows are read one at a time and the deadline is looked at between them. A picture whose
// whole image would take more than kPictureWholeBytes is never held whole: its rows go
// into the fitted size as they are read (an interlaced one's from its last pass, which holds
// every other row in full, when it shrinks to half its height or less).
#include <libyuv/planar_functions.h>
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "components/dravcore/PictureDecoder.h"
#include "components/dravcore/RowFitter.h"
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

struct PngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  bool alpha = false;
  int passes = 1;
};

// Reads the header and sets the transforms; false on a libpng error or a refused size.
bool ReadHeader(png_structp png, png_infop info, PngHeader* h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  h->width = png_get_image_width(png, info);
  h->height = png_get_image_height(png, info);
  if (h->width == 0 || h->height == 0 || static_cast<uint64_t>(h->width) * h->height > kPictureMaxPixels)
    return false;
  const int colorType = png_get_color_type(png, info);
  const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  h->alpha = hasTrns || (colorType & PNG_COLOR_MASK_ALPHA) != 0;
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  if (!h->alpha) png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  h->passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return png_get_rowbytes(png, info) == static_cast<size_t>(h->width) * 4u;
}

// Every pass of every row into the whole image.
bool ReadWhole(png_structp png, const PngHeader* h, uint8_t* pixels, const DecodeDeadline* deadline) {
  if (setjmp(png_jmpbuf(png))) return false;
  const size_t stride = static_cast<size_t>(h->width) * 4u;
  for (int pass = 0; pass < h->passes; ++pass) {
    for (png_uint_32 y = 0; y < h->height; ++y) {
      if (deadline->Passed()) png_error(png, "out of time");
      png_read_row(png, pixels + y * stride, nullptr);
    }
  }
  return true;
}

// Rows into the fitter as they are read: every row, or the odd rows of an interlaced
// picture's last pass (the rows of the earlier passes are read into `scratch` and dropped).
bool ReadFitted(png_structp png, const PngHeader* h, RowFitter* fitter, uint8_t* scratch,
                const DecodeDeadline* deadline) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int lastPass = h->passes - 1;
  for (int pass = 0; pass < h->passes; ++pass) {
    for (png_uint_32 y = 0; y < h->height; ++y) {
      if (deadline->Passed()) png_error(png, "out of time");
      const bool kept = pass == lastPass && (h->passes == 1 || y % 2 == 1);
      uint8_t* row = kept ? fitter->NextRow() : scratch;
      png_read_row(png, row, nullptr);
      if (!kept) continue;
      // Transparent pixels become black before they are mixed with their neighbours.
      if (h->alpha) {
        const int rowBytes = static_cast<int>(h->width) * 4;
        libyuv::ARGBAttenuate(row, rowBytes, row, rowBytes, static_cast<int>(h->width), 1);
      }
      if (!fitter->Push()) png_error(png, "scaler");
    }
  }
  return true;
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, int32_t boxWidth, int32_t boxHeight,
               const DecodeDeadline& deadline, ArgbImage& image) {
  PngReader reader;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorExit, Silence);
  if (reader.png == nullptr) return false;
  reader.info = png_create_info_struct(reader.png);
  if (reader.info == nullptr) return false;
  PngInput input{data, size, 0};
  png_set_read_fn(reader.png, &input, ReadFromMemory);
  png_set_user_limits(reader.png, kPictureMaxBoxSide * 8u, kPictureMaxBoxSide * 8u);
  png_set_chunk_malloc_max(reader.png, 8u * 1024u * 1024u);

  PngHeader h;
  int32_t fitWidth = 0, fitHeight = 0;
  if (!ReadHeader(reader.png, reader.info, &h) ||
      !FitInside(static_cast<int32_t>(h.width), static_cast<int32_t>(h.height), boxWidth, boxHeight, fitWidth,
                 fitHeight)) {
    return false;
  }
  const int32_t w = static_cast<int32_t>(h.width);
  const int32_t rowsKept =
      h.passes == 1 ? static_cast<int32_t>(h.height) : static_cast<int32_t>(h.height / 2);
  const bool shrinks = fitWidth < w && fitHeight <= rowsKept;
  if (static_cast<uint64_t>(h.width) * h.height * 4u > kPictureWholeBytes && shrinks) {
    RowFitter fitter(w, rowsKept, fitWidth, fitHeight);
    std::vector<uint8_t> scratch(h.passes == 1 ? 0 : static_cast<size_t>(w) * 4u);
    if (!fitter.Ready() || !ReadFitted(reader.png, &h, &fitter, scratch.data(), &deadline)) return false;
    if (!fitter.Finish(image)) return false;
    image.hasAlpha = false;  // composited on black already
  } else {
    image.pixels.assign(static_cast<size_t>(h.width) * h.height * 4u, 0);
    if (!ReadWhole(reader.png, &h, image.pixels.data(), &deadline)) {
      image.pixels.clear();
      return false;
    }
    image.width = w;
    image.height = static_cast<int32_t>(h.height);
    image.hasAlpha = h.alpha;
  }
  image.orientation = 1;
  return true;
}

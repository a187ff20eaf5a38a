/*
 * Turns a per-pixel colour function into the bytes of a finished picture, in memory; only TempDir
 * and WriteFile touch the disk. Each encoder asks the function for the pixels row by row from the
 * top, packs them in the channel order its library takes and returns the library's output.
 * EncodeJpeg can then splice in a hand-built Exif segment, while EncodePng goes through
 * WritePngRows, which pulls rows from a callback and so needs no whole picture in memory. A failed
 * JPEG or PNG encoding throws std::runtime_error, whereas EncodeWithFfmpeg answers with an empty
 * vector.
 */
#include "tests/support/PictureFixtures.h"

#include <png.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

TempDir::TempDir() {
  // A name no other test process or earlier folder has: the process's own counter and a
  // random part, retried until the folder is made fresh.
  static int made = 0;
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("kvx_pictures_" + std::to_string(random()) + "_" + std::to_string(++made));
    std::error_code error;
    // False without an error means the folder already exists, so it belongs to someone else and
    // another name is tried; taking it over would let the destructor delete foreign files.
    if (std::filesystem::create_directory(dir, error)) {
      path_ = dir.string();
      return;
    }
  }
  throw std::runtime_error("no temporary folder");
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

// Builds the TIFF block first, in the chosen byte order, because the segment header in front of it
// needs its size.
std::vector<uint8_t> ExifSegment(int orientation, ExifOrder order) {
  const bool little = order == ExifOrder::kLittle;
  auto u16 = [&](std::vector<uint8_t>& v, uint32_t x) {
    if (little) {
      v.push_back(x & 0xff);
      v.push_back((x >> 8) & 0xff);
    } else {
      v.push_back((x >> 8) & 0xff);
      v.push_back(x & 0xff);
    }
  };
  auto u32 = [&](std::vector<uint8_t>& v, uint32_t x) {
    if (little) {
      u16(v, x & 0xffff);
      u16(v, x >> 16);
    } else {
      u16(v, x >> 16);
      u16(v, x & 0xffff);
    }
  };
  std::vector<uint8_t> tiff = {static_cast<uint8_t>(little ? 'I' : 'M'),
                               static_cast<uint8_t>(little ? 'I' : 'M')};
  u16(tiff, 42);
  // The first directory's offset, counted from the byte-order mark: 2 + 2 + 4 = 8, right behind
  // this field.
  u32(tiff, 8);
  u16(tiff, 2);       // two entries: a tag before the orientation, then the orientation
  u16(tiff, 0x010f);  // Make, ASCII, 4 bytes inline
  u16(tiff, 2);
  u32(tiff, 4);
  // Text goes in byte by byte, since it has no byte order; with its closing zero it fills the
  // four-byte value field exactly.
  tiff.insert(tiff.end(), {'k', 'v', 'x', 0});
  u16(tiff, 0x0112);
  u16(tiff, 3);
  u32(tiff, 1);
  // A 16-bit value sits in the first half of its four-byte field in both orders, so it is followed
  // by two bytes of padding; written with u32, the big-endian form would land in the wrong half.
  u16(tiff, static_cast<uint32_t>(orientation));
  u16(tiff, 0);
  u32(tiff, 0);  // no next directory
  std::vector<uint8_t> segment = {0xFF, 0xE1};
  // Counts its own two bytes and the six of the Exif mark but not the FF E1 marker: 2 + 6 + 38 =
  // 46. JPEG lengths are big-endian whatever the order inside the TIFF block.
  const size_t length = 2 + 6 + tiff.size();
  segment.push_back(static_cast<uint8_t>(length >> 8));
  segment.push_back(static_cast<uint8_t>(length & 0xff));
  segment.insert(segment.end(), {'E', 'x', 'i', 'f', 0, 0});
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  return segment;
}

}  // namespace

std::vector<uint8_t> EncodeJpeg(int width, int height, const PixelFunction& pixel, int orientation,
                                ExifOrder order, bool camera, bool progressive) {
  std::vector<uint8_t> bgr(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba p = pixel(x, y);
      uint8_t* out = &bgr[(static_cast<size_t>(y) * width + x) * 3];
      out[0] = p.b;
      out[1] = p.g;
      out[2] = p.r;
    }
  }
  tjhandle tj = tjInitCompress();
  // Starting from null makes TurboJPEG allocate the output, hence tjFree below.
  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  const int r =
      tjCompress2(tj, bgr.data(), width, width * 3, height, TJPF_BGR, &jpeg, &jpegSize,
                  camera ? TJSAMP_420 : TJSAMP_444, camera ? 90 : 95, progressive ? TJFLAG_PROGRESSIVE : 0);
  tjDestroy(tj);
  if (r != 0) throw std::runtime_error("tjCompress2");
  std::vector<uint8_t> file(jpeg, jpeg + jpegSize);
  tjFree(jpeg);
  if (orientation != 0) {
    const std::vector<uint8_t> exif = ExifSegment(orientation, order);
    // Goes in behind the two-byte start-of-image marker, which must stay first.
    file.insert(file.begin() + 2, exif.begin(), exif.end());
  }
  return file;
}

namespace {

void AppendToVector(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// Must be passed all the same: given null, libpng falls back to its own flush, which would take
// the vector for a FILE.
void NoFlush(png_structp) {}

}  // namespace

std::vector<uint8_t> WritePngRows(int width, int height, bool alpha, bool interlaced, int level,
                                  const std::function<const uint8_t*(int y)>& row) {
  std::vector<uint8_t> file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Libpng's errors jump back here. The jump runs no destructors, so objects that need one must
  // not be alive between here and the end of writing.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("png write");
  }
  png_set_write_fn(png, &file, AppendToVector, NoFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, level);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);  // no search for the best filter: fast
  png_write_info(png, info);
  // Seven when interlaced, otherwise one. Libpng picks each pass's pixels out of full rows, so
  // `row` is asked for every y once per pass and must give the same data each time.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) png_write_row(png, row(y));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return file;
}

std::vector<uint8_t> EncodePng(int width, int height, const PixelFunction& pixel, bool alpha) {
  const int channels = alpha ? 4 : 3;
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba p = pixel(x, y);
      uint8_t* out = &rgba[(static_cast<size_t>(y) * width + x) * channels];
      out[0] = p.r;
      out[1] = p.g;
      out[2] = p.b;
      if (alpha) out[3] = p.a;
    }
  }
  // Rows are packed without padding: at width 5 without alpha, row 2 starts at byte 2 * 5 * 3 =
  // 30.
  return WritePngRows(width, height, alpha, false, Z_DEFAULT_COMPRESSION,
                      [&](int y) { return &rgba[static_cast<size_t>(y) * width * channels]; });
}

std::vector<uint8_t> EncodeWithFfmpeg(const char* codecName, int width, int height,
                                      const PixelFunction& pixel) {
  const AVCodec* codec = avcodec_find_encoder_by_name(codecName);
  if (codec == nullptr) return {};
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->width = width;
  context->height = height;
  const bool bgr = std::string(codecName) == "bmp";  // the BMP encoder takes B, G, R only
  const AVPixelFormat format = bgr ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_RGB24;
  context->pix_fmt = format;
  // A still has no timing, but avcodec_open2 refuses a video encoder without a time base.
  context->time_base = AVRational{1, 1};
  std::vector<uint8_t> file;
  if (avcodec_open2(context, codec, nullptr) == 0) {
    AVFrame* frame = av_frame_alloc();
    frame->width = width;
    frame->height = height;
    frame->format = format;
    av_frame_get_buffer(frame, 0);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const Rgba p = pixel(x, y);
        // FFmpeg may pad rows for alignment, so they are stepped by linesize, not by width * 3.
        uint8_t* out = frame->data[0] + y * frame->linesize[0] + x * 3;
        out[0] = bgr ? p.b : p.r;
        out[1] = p.g;
        out[2] = bgr ? p.r : p.b;
      }
    }
    AVPacket* packet = av_packet_alloc();
    // One frame in, one packet out, with no draining: an encoder that held its first frame back
    // would leave the result empty.
    if (avcodec_send_frame(context, frame) == 0 && avcodec_receive_packet(context, packet) == 0) {
      file.assign(packet->data, packet->data + packet->size);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
  }
  avcodec_free_context(&context);
  return file;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("fopen " + path);
  // Empty input skips the write and leaves an empty file.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fclose(f);
    throw std::runtime_error("fwrite " + path);
  }
  std::fclose(f);
}

uint32_t PngChunkCrc(const uint8_t* typeAndData, size_t size) {
  // The result is a plain number; a caller storing it in a chunk must write the high byte first.
  return static_cast<uint32_t>(crc32(0, typeAndData, static_cast<uInt>(size)));
}

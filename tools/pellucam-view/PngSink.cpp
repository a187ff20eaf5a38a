/*
 * Stores each frame as a numbered RGB PNG in one folder. MakePngSink makes sure the folder exists
 * before it builds the sink. Take converts the frame into the sink's own RGB buffer and notes its
 * size; Emit then opens the next file and has libpng encode that buffer, so a Take must have
 * succeeded before an Emit.
 */
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "libyuv/convert_from_argb.h"
#include "tools/pellucam-view/FrameSink.h"

namespace {

class PngSink : public FrameSink {
 public:
  explicit PngSink(std::string directory) : directory_(std::move(directory)) {}

  bool Take(const uint8_t* bgrx, int stride, int width, int height) override {
    // libyuv's RAW is bytes red, green, blue: PNG's RGB order.
    rgb_.resize(static_cast<size_t>(width) * height * 3);
    if (libyuv::ARGBToRAW(bgrx, stride, rgb_.data(), width * 3, width, height) != 0) {
      return Fail("converting a frame to RGB failed");
    }
    width_ = width;
    height_ = height;
    return true;
  }

  bool Emit() override {
    const int width = width_;
    const int height = height_;
    char name[32];
    // Counting starts at 1 and goes up even when the file then cannot be written. The buffer just
    // holds the longest name: 7 characters, 20 digits, 4 for the extension and the terminator make
    // 32.
    std::snprintf(name, sizeof(name), "/frame-%06llu.png", static_cast<unsigned long long>(++count_));
    const std::string path = directory_ + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return Fail("cannot write " + path + ": " + std::strerror(errno));
    const bool ok = WritePng(file, width, height);
    // The file is closed whether or not encoding worked. Closing flushes buffered bytes, so a full
    // disk may show up only here; errno is kept before later calls can change it.
    const int closeError = std::fclose(file) == 0 ? 0 : errno;
    if (!ok) return Fail("cannot write " + path + ": libpng failed");
    if (closeError != 0) return Fail("cannot write " + path + ": " + std::strerror(closeError));
    return true;
  }

 private:
  bool WritePng(FILE* file, int width, int height) {
    // With no error handlers given, libpng reports a fatal error by jumping to the setjmp point
    // below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
      png_destroy_write_struct(&png, nullptr);
      return false;
    }
    // Built anew for each frame, because resizing rgb_ may move its memory. The table is a member
    // filled before setjmp, so an error jump skips no destructor of a local vector.
    rows_.resize(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
      rows_[static_cast<size_t>(y)] = rgb_.data() + static_cast<size_t>(y) * width * 3;
    // Reached a second time, with a non-zero value, when a libpng call below fails. Both structs
    // were set before this point and are unchanged since, so they can be freed here.
    if (setjmp(png_jmpbuf(png))) {
      png_destroy_write_struct(&png, &info);
      return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows_.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
  }

  std::string directory_;
  unsigned long long count_ = 0;
  int width_ = 0;  // of the frame taken last
  int height_ = 0;
  std::vector<uint8_t> rgb_;
  std::vector<png_bytep> rows_;
};

}  // namespace

std::unique_ptr<FrameSink> MakePngSink(const std::string& directory, std::string* error) {
  if (directory.empty()) {
    *error = "--png needs a folder";
    return nullptr;
  }
  // The folder and its missing parents (with the platform's separators).
  std::error_code e;
  std::filesystem::create_directories(directory, e);
  // Catches a path that exists but is no folder. The last test keeps an error from is_directory
  // itself instead of replacing it.
  if (!e && !std::filesystem::is_directory(directory, e) && !e) {
    e = std::make_error_code(std::errc::not_a_directory);
  }
  if (e) {
    *error = "cannot make the folder " + directory + ": " + e.message();
    return nullptr;
  }
  return std::make_unique<PngSink>(directory);
}

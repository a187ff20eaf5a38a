// The real picture component on pictures the tests write themselves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ComponentTable.h"
#include "platform/DravCore.h"
#include "tests/dravcore/DravCoreTestSupport.h"
#include "tests/support/PictureFixtures.h"

namespace {

// The fit sizes follow from the smaller of the two box-to-picture ratios. For 200 x 100 in 80 x 60
// these are 0.4 and 0.6, so 0.4 gives 80 x 40; for 50 x 200 the height decides, and 0.3 gives 15 x
// 60. A picture smaller than its box is enlarged by the same rule.
struct FitCase {
  const char* name;
  bool png;
  int pictureWidth, pictureHeight, boxWidth, boxHeight, fitWidth, fitHeight;
};

class PictureFitTest : public DravCoreTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(PictureFitTest, FitsInsideTheBoxKeepingTheAspect) {
  const FitCase& c = GetParam();
  const int w = c.pictureWidth, h = c.pictureHeight;
  auto pixel = [&](int x, int y) { return Quadrants(x, y, w, h); };
  const std::string path = Write(c.name, c.png ? EncodePng(w, h, pixel, false) : EncodeJpeg(w, h, pixel));
  ASSERT_TRUE(Decode(path, c.boxWidth, c.boxHeight));
  EXPECT_EQ(width, c.fitWidth);
  EXPECT_EQ(height, c.fitHeight);
  // PNG is lossless, so only the scaling may shift a level or two; JPEG also loses colour in its
  // own coding.
  const int tolerance = c.png ? 2 : 40;
  // Each sample lies an eighth of the picture in from its corner, well away from the middle, where
  // scaling blends neighbouring quadrants.
  ExpectNear(At(width / 8, height / 8), kRed, tolerance, "top left");
  ExpectNear(At(width - 1 - width / 8, height / 8), kGreen, tolerance, "top right");
  ExpectNear(At(width / 8, height - 1 - height / 8), kBlue, tolerance, "bottom left");
  ExpectNear(At(width - 1 - width / 8, height - 1 - height / 8), kWhite, tolerance, "bottom right");
  // Decode fills the buffer with 0xEE beforehand, so a zero here was written by the render. Only
  // the 15 pixel wide case has padding: its 45 bytes of colour sit in a stride of 48.
  for (int y = 0; y < height; ++y) {  // the padding of every row is zeroed
    for (int b = width * 3; b < stride; ++b) ASSERT_EQ(pixels[static_cast<size_t>(y) * stride + b], 0);
  }
}

const FitCase kFitCases[] = {
    {"WideJpeg", false, 200, 100, 80, 60, 80, 40},
    {"TallPng", true, 50, 200, 80, 60, 15, 60},
    {"SmallJpegGrowsToTheBox", false, 32, 16, 320, 240, 320, 160},
    {"LargeJpegScaledDecode", false, 4000, 3000, 320, 240, 320, 240},
    {"OddSizesRoundToNearest", true, 333, 100, 100, 100, 100, 30},
    {"ExactBox", true, 64, 48, 64, 48, 64, 48},
};

INSTANTIATE_TEST_SUITE_P(Pictures, PictureFitTest, ::testing::ValuesIn(kFitCases),
                         [](const ::testing::TestParamInfo<FitCase>& test) {
                           return std::string(test.param.name);
                         });

// A picture of one colour fitted up, down and at odd ratios keeps its colour within one level
// (a JPEG's within what its grey encodes to).
TEST_F(DravCoreTest, AFlatPictureKeepsItsColourWhenFitted) {
  struct Box {
    int width, height;
  };
  // The picture is 4:3, and so is the first box. 333 x 250 and 57 x 43 are only close to it, which
  // makes the two scale factors fractional.
  const Box boxes[] = {{640, 480}, {333, 250}, {100, 75}, {57, 43}};
  for (const Rgba colour : {Rgba{131, 131, 131, 255}, Rgba{240, 200, 131, 255}, Rgba{1, 254, 255, 255}}) {
    for (const bool png : {true, false}) {
      const auto flat = [&](int, int) { return colour; };
      const std::string path = Write(png ? "flat.png" : "flat.jpg",
                                     png ? EncodePng(160, 120, flat, false) : EncodeJpeg(160, 120, flat));
      // What the file itself decodes to, unscaled, is the colour each fit must keep.
      ASSERT_TRUE(Decode(path, 160, 120));
      // This has to be kept before the next Decode, which overwrites the fixture's pixels. JPEG
      // results are compared with it and not with the colour drawn, so that the coding loss is not
      // blamed on the scaling.
      const Rgba stored = At(80, 60);
      if (png) ExpectNear(stored, colour, 0, "unscaled");
      for (const Box& box : boxes) {
        const std::string where = std::string(png ? "png " : "jpeg ") + std::to_string(colour.r) + " in " +
                                  std::to_string(box.width) + "x" + std::to_string(box.height);
        ASSERT_TRUE(Decode(path, box.width, box.height)) << where;
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) {
            const Rgba p = At(x, y);
            // Asserted, not expected: the first wrong pixel ends the test, where a 640 x 480 fit
            // could otherwise report 307200 failures. The loops take in the borders, where a
            // scaling filter runs out of neighbours.
            ASSERT_TRUE(std::abs(p.r - stored.r) <= 1 && std::abs(p.g - stored.g) <= 1 &&
                        std::abs(p.b - stored.b) <= 1)
                << where << " at " << x << "," << y << ": " << int{p.r} << " " << int{p.g} << " " << int{p.b};
          }
        }
      }
    }
  }
}

// The four colours are those of the upright result. The stored picture is the same in each case:
// red and green over blue and white.
struct OrientationCase {
  int orientation;
  ExifOrder order;
  Rgba topLeft, topRight, bottomLeft, bottomRight;
};

class JpegOrientationTest : public DravCoreTest, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(JpegOrientationTest, ExifOrientationTurnsThePictureUpright) {
  const OrientationCase& c = GetParam();
  // Orientations 5 to 8 exchange width and height, so the 2:1 picture fills the square box as 80 x
  // 160 instead of 160 x 80. The box has to be applied to the turned size.
  const bool turned = c.orientation >= 5 && c.orientation <= 8;
  for (const int storedWidth : {64, 1280}) {  // upscaled, and decoded at 1/8 first
    const int storedHeight = storedWidth / 2;
    auto pixel = [&](int x, int y) { return Quadrants(x, y, storedWidth, storedHeight); };
    const std::string path =
        Write("o.jpg", EncodeJpeg(storedWidth, storedHeight, pixel, c.orientation, c.order));
    ASSERT_TRUE(Decode(path, 160, 160));
    EXPECT_EQ(width, turned ? 80 : 160);
    EXPECT_EQ(height, turned ? 160 : 80);
    const std::string where =
        "orientation " + std::to_string(c.orientation) + " width " + std::to_string(storedWidth);
    ExpectNear(At(width / 8, height / 8), c.topLeft, 40, where + " top left");
    ExpectNear(At(width - 1 - width / 8, height / 8), c.topRight, 40, where + " top right");
    ExpectNear(At(width / 8, height - 1 - height / 8), c.bottomLeft, 40, where + " bottom left");
    ExpectNear(At(width - 1 - width / 8, height - 1 - height / 8), c.bottomRight, 40,
               where + " bottom right");
  }
}

// Orientation 6 needs a quarter turn clockwise: the stored bottom left, blue, moves to the top
// left and the stored top left, red, to the top right. It runs in both byte orders, since the tag
// must be read in the order its header declares. Orientation 9 is outside the defined 1 to 8 and
// leaves the picture as stored, like 1.
INSTANTIATE_TEST_SUITE_P(
    Orientations, JpegOrientationTest,
    ::testing::Values(OrientationCase{1, ExifOrder::kLittle, kRed, kGreen, kBlue, kWhite},
                      OrientationCase{2, ExifOrder::kLittle, kGreen, kRed, kWhite, kBlue},
                      OrientationCase{3, ExifOrder::kBig, kWhite, kBlue, kGreen, kRed},
                      OrientationCase{4, ExifOrder::kLittle, kBlue, kWhite, kRed, kGreen},
                      OrientationCase{5, ExifOrder::kBig, kRed, kBlue, kGreen, kWhite},
                      OrientationCase{6, ExifOrder::kLittle, kBlue, kRed, kWhite, kGreen},
                      OrientationCase{6, ExifOrder::kBig, kBlue, kRed, kWhite, kGreen},
                      OrientationCase{7, ExifOrder::kLittle, kWhite, kGreen, kBlue, kRed},
                      OrientationCase{8, ExifOrder::kBig, kGreen, kWhite, kRed, kBlue},
                      OrientationCase{9, ExifOrder::kLittle, kRed, kGreen, kBlue, kWhite}));

TEST_F(DravCoreTest, PngTransparencyIsCompositedOnBlack) {
  // White at alpha 128 over black comes to 255 x 128 / 255 = 128. The third pixel is green with
  // alpha 0, so any green in the result means that alpha was ignored.
  const Rgba row[4] = {{255, 0, 0, 255}, {255, 255, 255, 128}, {0, 255, 0, 0}, {0, 0, 255, 255}};
  const std::string path = Write("alpha.png", EncodePng(
                                                  4, 1, [&](int x, int) { return row[x]; }, true));
  // The box equals the picture, so no scaling mixes the four neighbours before they are compared.
  ASSERT_TRUE(Decode(path, 4, 1));
  ASSERT_EQ(width, 4);
  ExpectNear(At(0, 0), kRed, 1, "opaque");
  ExpectNear(At(1, 0), Rgba{128, 128, 128, 255}, 1, "half");
  ExpectNear(At(2, 0), Rgba{0, 0, 0, 255}, 0, "transparent");
  ExpectNear(At(3, 0), kBlue, 1, "opaque");
}

TEST_F(DravCoreTest, OtherFormatsDecodeThroughFfmpeg) {
  for (const char* codec : {"bmp", "tiff"}) {
    for (const int w : {40, 37}) {  // an odd width leaves a partial block at each row's end
      const int h = w / 2;
      const std::vector<uint8_t> file =
          EncodeWithFfmpeg(codec, w, h, [&](int x, int y) { return Quadrants(x, y, w, h); });
#ifdef _WIN32
      // The Windows build's FFmpeg has no encoders: its host test decodes BMP, TIFF and WebP
      // pictures the build machine's ffmpeg made.
      if (file.empty()) GTEST_SKIP() << "no " << codec << " encoder in the Windows build";
#endif
      ASSERT_FALSE(file.empty()) << codec;
      // The square box of side w is limited by the width alone, so the ratio is 1 and the picture
      // keeps its size, 37 x 18 for the odd width. Unscaled and lossless, the corners must match
      // exactly.
      ASSERT_TRUE(Decode(Write(std::string("p.") + codec, file), w, w)) << codec;
      EXPECT_EQ(width, w) << codec;
      EXPECT_EQ(height, h) << codec;
      ExpectNear(At(0, 0), kRed, 0, codec);
      ExpectNear(At(w - 1, 0), kGreen, 0, codec);
      ExpectNear(At(w - 1, h - 1), kWhite, 0, codec);
    }
  }
}

TEST_F(DravCoreTest, GifGivesItsFirstFrameWithTransparencyOnBlack) {
  // Two frames of 2 x 1 over a palette of red and green: the first is red, then index 1,
  // which its control block makes transparent; the second is all red.
  const std::vector<uint8_t> gif = {
      'G',  'I',  'F', '8',  '9', 'a', 2, 0, 1, 0, 0x80, 0, 0,    0xFF, 0, 0, 0, 0xFF, 0,  // header, palette
      0x21, 0xF9, 4,   0x01, 10,  0,   1, 0,                                // index 1 transparent
      0x2C, 0,    0,   0,    0,   2,   0, 1, 0, 0, 2,    2, 0x44, 0x0A, 0,  // pixels 0, 1
      0x21, 0xF9, 4,   0x00, 10,  0,   0, 0,                                //
      0x2C, 0,    0,   0,    0,   2,   0, 1, 0, 0, 2,    2, 0x04, 0x0A, 0,  // pixels 0, 0
      0x3B};
  ASSERT_TRUE(Decode(Write("p.gif", gif), 2, 1));
  ASSERT_EQ(width, 2);
  ASSERT_EQ(height, 1);
  ExpectNear(At(0, 0), kRed, 0, "first frame, red");
  // Black is the only right answer here. Green would mean that the transparent index was drawn,
  // and red that the second frame had been used or laid over the first.
  ExpectNear(At(1, 0), Rgba{0, 0, 0, 255}, 0, "first frame, transparent");
}

// Sets the frame size in a JPEG's SOF0 segment.
std::vector<uint8_t> WithJpegSize(std::vector<uint8_t> file, uint16_t w, uint16_t h) {
  // The search starts after the two-byte start marker, and the bound keeps all four writes, up to
  // i + 8, inside the file.
  for (size_t i = 2; i + 9 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xC0) {
      file[i + 5] = h >> 8;
      file[i + 6] = h & 0xff;
      file[i + 7] = w >> 8;
      file[i + 8] = w & 0xff;
      break;
    }
  }
  return file;
}

// Sets the size in a PNG's header chunk and mends its CRC, so that only the size is wrong.
std::vector<uint8_t> WithPngSize(std::vector<uint8_t> file, uint32_t w, uint32_t h) {
  // Twelve bytes are the 8-byte signature and the chunk's 4-byte length, so the width starts at
  // ihdr[4], the height at ihdr[8] and the CRC at ihdr[17].
  uint8_t* ihdr = file.data() + 12;  // type, then 13 bytes of data, then the CRC
  for (int i = 0; i < 4; ++i) {
    ihdr[4 + i] = static_cast<uint8_t>(w >> (24 - 8 * i));
    ihdr[8 + i] = static_cast<uint8_t>(h >> (24 - 8 * i));
  }
  // The CRC covers the 4 type bytes and the 13 data bytes, so it can only be computed once the new
  // size is in place. A stale one would get the file refused for its checksum instead of its size.
  const uint32_t crc = PngChunkCrc(ihdr, 17);
  for (int i = 0; i < 4; ++i) ihdr[17 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return file;
}

TEST_F(DravCoreTest, BadFilesFailTheOpenAndLeaveNoPicture) {
  auto pixel = [](int x, int y) { return Quadrants(x, y, 64, 64); };
  const std::vector<uint8_t> jpeg = EncodeJpeg(64, 64, pixel);
  const std::vector<uint8_t> png = EncodePng(64, 64, pixel, false);
  std::vector<uint8_t> corruptPng = png;
  // XOR with a nonzero value is certain to change the byte, whatever it was.
  corruptPng[corruptPng.size() / 2] ^= 0x5A;  // inside the image data: its CRC no longer holds
  // The first 200 bytes stay real, and the rest is a filler without any 0xFF, so no marker, not
  // even the end of the image, follows.
  std::vector<uint8_t> corruptJpeg(jpeg.begin(), jpeg.begin() + 200);
  corruptJpeg.resize(jpeg.size(), 0x37);
  std::filesystem::create_directory(dir.Path("folder.jpg"));
  // Used twice: as the picture held before each bad open, and as the target of the two lists.
  // Following a list would therefore succeed, and its failure shows that the list itself was
  // refused.
  const std::string good = Write("good.jpg", jpeg);
  auto Bytes = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };

  // A false write flag leaves the disk alone, which keeps missing.jpg absent and folder.jpg a
  // directory.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool write;
  } cases[] = {
      {"missing.jpg", {}, false},
      {"empty.jpg", {}, true},
      {"folder.jpg", {}, false},
      {"truncated.jpg", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2), true},
      {"truncated.png", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2), true},
      {"corrupt.jpg", corruptJpeg, true},
      {"corrupt.png", corruptPng, true},
      {"huge.jpg", WithJpegSize(jpeg, 60000, 60000), true},
      {"huge.png", WithPngSize(png, 60000, 60000), true},
      {"noise.bin", std::vector<uint8_t>(4096, 0xA5), true},
      // Lists that would make FFmpeg open other files: only single-picture formats are read.
      {"list.m3u8", Bytes("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + good + "\n#EXT-X-ENDLIST\n"),
       true},
      {"list.ffconcat", Bytes("ffconcat version 1.0\nfile " + good + "\n"), true},
  };
  for (const auto& c : cases) {
    // Without a picture held here, the size query below would fail anyway and prove nothing. With
    // one, its failure shows that a failed open also drops the earlier picture.
    ASSERT_TRUE(Decode(good, 32, 32));  // a picture held from before
    if (c.write) Write(c.name, c.bytes);
    EXPECT_NE(Open(dir.Path(c.name), 32, 32), 0) << c.name;
    int32_t size[2] = {0, 0};
    EXPECT_NE(Drav0Inter(object, kPictureInterface, kPictureCmdGetSize, nullptr, size), 0) << c.name;
  }
}

TEST_F(DravCoreTest, BadRecordsAndHandlesAreRefused) {
  const std::string path = Write("p.png", EncodePng(
                                              8, 8, [](int, int) { return kRed; }, false));
  // A zero side, a negative side, one past the side limit, and a box that would take 768 million
  // bytes at three bytes a pixel. The file is a good one, so the box alone is at fault.
  for (const std::pair<int, int>& box :
       std::vector<std::pair<int, int>>{{0, 10}, {10, -1}, {kPictureMaxBoxSide + 1, 10}, {16000, 16000}}) {
    EXPECT_NE(Open(path, box.first, box.second), 0) << box.first << "x" << box.second;
  }
  ASSERT_TRUE(Decode(path, 8, 8));

  PictureOpenRecord shortRecord{};
  shortRecord.size = 40;
  // The box is valid, which keeps it from being the reason for the refusal.
  shortRecord.width = shortRecord.height = 8;
  char16_t buffer[kPicturePathUnits];
  dravStrCopy(buffer, std::u16string(path.begin(), path.end()).c_str());
  EXPECT_NE(Drav0Inter(object, kPictureInterface, kPictureCmdOpen, &shortRecord, buffer), 0);
  EXPECT_NE(Drav0Inter(object, kPictureInterface, kPictureCmdOpen, nullptr, buffer), 0);
  // Opened again so that a picture is certainly held: the render refusals below must come from
  // their records, not from having nothing to render.
  ASSERT_TRUE(Decode(path, 8, 8));

  // Eight rows of 8 x 3 = 24 bytes, already a multiple of four, so the right stride has no
  // padding.
  std::vector<uint8_t> target(8 * 24);
  PictureRenderRecord render{2, target.data(), 0, 0, 9, 8, 24, 24, 0, 0, 0};  // not the picture's size
  EXPECT_NE(Drav0Inter(object, kPictureInterface, kPictureCmdRender, nullptr, &render), 0);
  // Each step repairs the previous fault before adding the next, so a refusal points to one field.
  render.width = 8;
  render.stride = 20;  // shorter than a row
  EXPECT_NE(Drav0Inter(object, kPictureInterface, kPictureCmdRender, nullptr, &render), 0);
  render.stride = 24;
  render.pixels = nullptr;
  EXPECT_NE(Drav0Inter(object, kPictureInterface, kPictureCmdRender, nullptr, &render), 0);
  EXPECT_NE(Drav0Inter(object, kPictureInterface, kPictureCmdGetSize, nullptr, nullptr), 0);
  int32_t size[2];
  // A picture is held and the output array is valid, so this query fails only for its interface
  // number, and the next call only for its command.
  EXPECT_NE(Drav0Inter(object, 105, kPictureCmdGetSize, nullptr, size), 0);
  EXPECT_NE(Drav0Inter(object, kPictureInterface, 2, nullptr, size), 0);

  EXPECT_EQ(Drav0CreateObj(0x12345678u), nullptr);
  // A second object, so that the fixture's own stays valid for TearDown and the double release
  // concerns this handle alone.
  PictureObject released = Drav0CreateObj(kPictureObjectCode);
  Drav0ReleaseObj(released);
  Drav0ReleaseObj(released);  // twice: ignored
  EXPECT_NE(Drav0Inter(released, kPictureInterface, kPictureCmdGetSize, nullptr, size), 0);
  EXPECT_NE(Drav0Inter(nullptr, kPictureInterface, kPictureCmdGetSize, nullptr, size), 0);
}

TEST_F(DravCoreTest, PathCopyIsBoundedAndAPathFillingTheBufferFails) {
  // The source has exactly kPicturePathUnits - 1 units and no terminator: reading one more
  // would leave the allocation, which the sanitizer build would catch.
  std::vector<char16_t> source(kPicturePathUnits - 1, u'a');
  // Filled with another letter, so the comparison below also shows that the copy ended the string
  // itself: with a full-length source, the terminator goes into the last unit.
  std::vector<char16_t> destination(kPicturePathUnits, u'z');
  dravStrCopy(destination.data(), source.data());
  EXPECT_EQ(std::u16string(destination.data()), std::u16string(kPicturePathUnits - 1, u'a'));
  dravStrCopy(destination.data(), u"");
  // An empty source still writes its terminator; otherwise the earlier path would remain in the
  // buffer.
  EXPECT_EQ(destination[0], u'\0');

  // The record is given its full size and a valid box, which leaves the unterminated path as the
  // fault. The open must stop looking for the end at kPicturePathUnits and not read past the
  // buffer.
  std::vector<char16_t> full(kPicturePathUnits, u'a');  // no terminator within the buffer
  PictureOpenRecord record{};
  record.size = sizeof(record);
  record.width = record.height = 8;
  EXPECT_NE(Drav0Inter(object, kPictureInterface, kPictureCmdOpen, &record, full.data()), 0);
}

}  // namespace

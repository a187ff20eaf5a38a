// The picture source over the real picture component.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "compositing/FrameBuffer.h"
#include "platform/ComponentTable.h"
#include "sources/PictureSource.h"
#include "tests/support/PictureFixtures.h"

namespace {

// Runs PictureSource on the real picture component, from a file on disk to the 24-bit rows in a
// FrameBuffer. Source builds a picture source for a path and output size; a test then calls Open
// and ReadFrame and inspects the buffer's pixel header. The component is installed before each
// test and removed afterwards. The parameter is a picture width, which the TEST_F cases don't
// have, so they must not call GetParam.
class PictureSourceComponentTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { InstallRealDravCore(); }
  void TearDown() override { Component<DravCoreApi>::Install(nullptr); }

  std::unique_ptr<PictureSource> Source(const std::string& path, int32_t width, int32_t height) {
    SourceDescriptor d{};
    for (size_t i = 0; i < path.size(); ++i) d.path[i] = static_cast<char16_t>(path[i]);
    // Starts as a failure, so the check below passes only if the constructor reports success
    // itself.
    HRESULT status = E_FAIL;
    auto source = std::make_unique<PictureSource>(&d, nullptr, width, height, &status);
    EXPECT_EQ(status, S_OK);
    return source;
  }

  TempDir dir;
};

// Varies by column and row so that a shifted or swapped pixel is noticed. Values wrap at 256; (2,
// 1) gives red 75, green 91 and blue 87.
Rgba Colour(int x, int y) {
  return Rgba{static_cast<uint8_t>(x * 37 + y), static_cast<uint8_t>(y * 91), static_cast<uint8_t>(x ^ 0x55),
              255};
}

TEST_P(PictureSourceComponentTest, EveryPixelLandsAtItsPlaceForTheWidth) {
  const int w = GetParam();
  const int h = 3;
  const std::string path = dir.Path("p.png");
  WriteFile(path, EncodePng(w, h, Colour, false));
  auto source = Source(path, w, h);
  ASSERT_EQ(source->Open(nullptr), S_OK);
  FrameBuffer frames;
  ASSERT_EQ(source->ReadFrame(&frames), S_OK);
  ASSERT_EQ(frames.pixelHeader.width, w);
  ASSERT_EQ(frames.pixelHeader.height, h);
  const int stride = frames.pixelHeader.stride;
  EXPECT_EQ(stride, PictureSource::Stride24(w));
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = frames.pixelHeader.pixels + static_cast<size_t>(h - 1 - y) * stride;  // bottom-up
    for (int x = 0; x < w; ++x) {
      const Rgba c = Colour(x, y);
      ASSERT_EQ(row[x * 3 + 0], c.b) << x << "," << y;
      ASSERT_EQ(row[x * 3 + 1], c.g) << x << "," << y;
      ASSERT_EQ(row[x * 3 + 2], c.r) << x << "," << y;
    }
    for (int b = w * 3; b < stride; ++b) ASSERT_EQ(row[b], 0);
  }
}

// With rows rounded up to four bytes, these widths leave 1, 3, 1 and 0 bytes of padding.
INSTANTIATE_TEST_SUITE_P(Widths, PictureSourceComponentTest, ::testing::Values(1, 3, 5, 640));

TEST_F(PictureSourceComponentTest, ANewOutputSizeDecodesTheLogoAgain) {
  const std::string path = dir.Path("Logo.jpg");
  WriteFile(path, EncodeJpeg(1600, 1200, [](int x, int) {
              return Rgba{static_cast<uint8_t>(x / 8), 90, 200, 255};
            }));
  auto source = Source(path, 320, 240);
  ASSERT_EQ(source->Open(nullptr), S_OK);
  FrameBuffer frames;
  ASSERT_EQ(source->ReadFrame(&frames), S_OK);
  EXPECT_EQ(frames.pixelHeader.width, 320);
  EXPECT_EQ(frames.pixelHeader.height, 240);
  int32_t w = 800, h = 600;
  ASSERT_EQ(source->SetOutputSize(&w, &h), S_OK);
  // Reads with no second Open and into the same FrameBuffer, so both the decode and the buffer
  // must follow the new size. Picture and outputs are all 4:3, so each box is filled exactly.
  ASSERT_EQ(source->ReadFrame(&frames), S_OK);
  EXPECT_EQ(frames.pixelHeader.width, 800);
  EXPECT_EQ(frames.pixelHeader.height, 600);
}

TEST_F(PictureSourceComponentTest, ABadPictureFailsOpenAndReadLeavesTheFrameBuffer) {
  const std::string path = dir.Path("Logo.jpg");
  std::vector<uint8_t> jpeg = EncodeJpeg(64, 64, [](int, int) { return Rgba{1, 2, 3, 255}; });
  jpeg.resize(jpeg.size() / 3);
  WriteFile(path, jpeg);
  auto source = Source(path, 320, 240);
  EXPECT_EQ(source->Open(nullptr), E_FAIL);
  // Starts with a size and pixel depth unlike the picture's 24-bit output, so a failed read that
  // altered the header would show.
  FrameBuffer frames(8, 8);
  EXPECT_EQ(source->ReadFrame(&frames), E_FAIL);
  EXPECT_EQ(frames.pixelHeader.width, 8);
  EXPECT_EQ(frames.pixelHeader.bytesPerPixel, 4);
  EXPECT_EQ(source->GetFrameRate(), 10.0);
}

}  // namespace

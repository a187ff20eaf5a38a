// Camera pictures of any size and aspect the camera carries, written into samples of each
// format: never a byte beyond the sample, the picture fitted inside bars of black.
#include <gtest/gtest.h>

#include <vector>

#include "tests/windows/filter/DirectShowClient.h"
#include "tools/pellucam-filter/SampleWriter.h"

namespace {

struct Case {
  int32_t cameraWidth;
  int32_t cameraHeight;
};

class SampleWriterTest : public ::testing::TestWithParam<Case> {};

TEST_P(SampleWriterTest, EveryFormatStaysInsideItsSampleAndKeepsTheAspect) {
  const Case c = GetParam();
  // A grey camera picture, rows bottom-up as the camera stores them.
  std::vector<uint8_t> camera(static_cast<size_t>(c.cameraWidth) * c.cameraHeight * 4, 0x80);
  const CameraPicture picture{
      camera.data(), c.cameraWidth, c.cameraHeight, c.cameraWidth * 4, true, 333333, 1};
  for (PixelFormat format : kPixelFormats) {
    SampleWriter writer;
    writer.SetFormat({format, 320, 240, true, 333333});
    const size_t bytes = writer.SampleBytes();
    std::vector<uint8_t> sample(bytes + 64, 0xA5);  // guard bytes after the sample
    ASSERT_TRUE(writer.Write(picture, sample.data(), bytes));
    for (size_t i = bytes; i < sample.size(); ++i) ASSERT_EQ(sample[i], 0xA5) << "written past the sample";
    const ViewerFrame f = DecodeSample(writer.format(), sample);
    const bool wide = static_cast<int64_t>(c.cameraWidth) * 240 > static_cast<int64_t>(c.cameraHeight) * 320;
    const uint8_t* middle = f.At(160, 120);
    EXPECT_NEAR(middle[1], 0x80, 12);
    const uint8_t* edge = wide ? f.At(160, 0) : f.At(0, 120);
    const bool same = static_cast<int64_t>(c.cameraWidth) * 240 == static_cast<int64_t>(c.cameraHeight) * 320;
    if (!same) {
      EXPECT_LT(edge[1], 30) << "no bar where the aspect differs";
    }
  }
  // A sample smaller than the format is refused, and nothing is written.
  SampleWriter writer;
  writer.SetFormat({PixelFormat::kRgb32, 320, 240, true, 333333});
  std::vector<uint8_t> small(16, 0xA5);
  EXPECT_FALSE(writer.Write(picture, small.data(), small.size()));
  EXPECT_EQ(small[0], 0xA5);
}

INSTANTIATE_TEST_SUITE_P(CameraSizes, SampleWriterTest,
                         ::testing::Values(Case{320, 240}, Case{1280, 720}, Case{640, 480}, Case{4096, 2},
                                           Case{2, 4096}, Case{1, 1}, Case{1920, 1080}, Case{241, 321}));

}  // namespace

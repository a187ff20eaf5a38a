// Every capture format the proxy takes, converted against a reference picture: the scripted
// device delivers the picture encoded in the format (CapturePictures.h), the proxy hands back
// bottom-up B,G,R rows. And the format the proxy picks when several offer a size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Nimbrel.h"
#include "tests/fakes/FakeV4l2.h"
#include "tests/nimbrel/CapturePictures.h"
#include "tests/nimbrel/ProxyTestSupport.h"

namespace {

using namespace capture_pictures;

constexpr const char* kCam = kProxyTestCamera;

class CaptureFormatTest : public V4l2ProxyFixture, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(CaptureFormatTest, TheReferencePictureArrivesAsBottomUpBgr) {
  const FormatCase& c = GetParam();
  FakeV4l2Node cam;
  cam.path = kCam;
  cam.modes = {{c.fourcc, kW, kH, {{1, 30}}}};
  cam.rowPadding = c.padding;
  cam.frames = {Encode(c.fourcc, kW * c.bytesPerPixel + c.padding)};
  kernel.Add(cam);
  ASSERT_EQ(StartStreaming(&dev), S_OK);
  ASSERT_EQ(kernel.LastFormat(kCam).pixelformat, c.fourcc);
  std::vector<uint8_t> bgr(kW * kH * 3);
  VideoFormatRecord record{};
  uint32_t bytes = static_cast<uint32_t>(bgr.size());
  ASSERT_EQ(NimbrelReadData(&dev, kDataCurrentFrame, &record, bgr.data(), &bytes), S_OK);
  EXPECT_EQ(record.bmiHeader.biWidth, kW);
  EXPECT_EQ(record.bmiHeader.biHeight, kH);  // positive: bottom-up
  int worstX = 0, worstY = 0;
  const int worst = WorstDifference(bgr.data(), c.grey, &worstX, &worstY);
  EXPECT_LE(worst, c.tolerance) << "at " << worstX << "," << worstY;
}

INSTANTIATE_TEST_SUITE_P(Formats, CaptureFormatTest, ::testing::ValuesIn(kFormatCases),
                         [](const ::testing::TestParamInfo<FormatCase>& test) {
                           return CaseName(test.param);
                         });

// When several formats offer a size at the same rate, the one cheapest to convert is used;
// grey only when nothing in colour offers the size.
struct PreferenceCase {
  const char* name;
  std::vector<uint32_t> offered;
  uint32_t chosen;
};

class CaptureFormatPreferenceTest : public V4l2ProxyFixture,
                                    public ::testing::WithParamInterface<PreferenceCase> {};

TEST_P(CaptureFormatPreferenceTest, TheCheapestConversionWins) {
  FakeV4l2Node cam;
  cam.path = kCam;
  for (uint32_t fourcc : GetParam().offered) cam.modes.push_back({fourcc, 640, 480, {{1, 30}}});
  kernel.Add(cam);
  ASSERT_EQ(Set(&dev, kProxyStateOpened), S_OK);
  ASSERT_EQ(SetSize(&dev, 640, 480), S_OK);
  ASSERT_EQ(Set(&dev, kProxyStateConfigured), S_OK);
  EXPECT_EQ(kernel.LastFormat(kCam).pixelformat, GetParam().chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Offers, CaptureFormatPreferenceTest,
    ::testing::Values(
        PreferenceCase{"RawBeforeMjpeg", {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_NV12}, V4L2_PIX_FMT_NV12},
        PreferenceCase{"ColourBeforeGrey", {V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_MJPEG}, V4L2_PIX_FMT_MJPEG},
        PreferenceCase{"StraightCopyFirst",
                       {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_RGB24, V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_MJPEG},
                       V4L2_PIX_FMT_BGR24},
        PreferenceCase{
            "BgrxBeforeOtherByteOrders", {V4L2_PIX_FMT_RGBX32, V4L2_PIX_FMT_XBGR32}, V4L2_PIX_FMT_XBGR32},
        PreferenceCase{"GreyWhenAlone", {V4L2_PIX_FMT_GREY}, V4L2_PIX_FMT_GREY}),
    [](const ::testing::TestParamInfo<PreferenceCase>& test) { return std::string(test.param.name); });

}  // namespace

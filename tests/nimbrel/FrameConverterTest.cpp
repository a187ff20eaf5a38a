// The converter every capture back end shares (V4L2 buffers, Media Foundation samples): each
// raw format of the reference picture, stored top-down and bottom-up (as Windows stores RGB),
// arrives as bottom-up B,G,R rows; MJPEG through libjpeg-turbo; what it refuses.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <string>
#include <vector>

#include "components/nimbrel/FrameConverter.h"
#include "tests/nimbrel/CapturePictures.h"

namespace {

using namespace capture_pictures;

// The planes of `frame` (`stride` bytes a luma row) with the rows of each in reverse order.
std::vector<uint8_t> StoredBottomUp(uint32_t fourcc, const std::vector<uint8_t>& frame, uint32_t stride) {
  // One block of rows that is reversed by itself. rowBytes is the stored distance between rows, so
  // padding moves together with its row.
  struct Plane {
    size_t offset;
    size_t rowBytes;
    int rows;
  };
  const size_t luma = static_cast<size_t>(stride) * kH;
  // Packed formats and grey need no more than this entry, since their rows carry all channels
  // together and reversing whole rows keeps each pixel intact.
  std::vector<Plane> planes = {{0, stride, kH}};
  if (fourcc == V4L2_PIX_FMT_NV12 || fourcc == V4L2_PIX_FMT_NV21) {
    // Interleaved chroma keeps the full luma stride but has half the rows, 20 for the 40-row
    // picture. Reversing it together with the luma as one run would mix the planes.
    planes.push_back({luma, stride, kH / 2});
  } else if (fourcc == V4L2_PIX_FMT_YUV420 || fourcc == V4L2_PIX_FMT_YVU420) {
    // With a stride of 64 the luma takes 64 * 40 = 2560 bytes, the first chroma plane starts at
    // 2560 and the second at 2560 + 32 * 20 = 3200, which ends the frame at 3840.
    planes.push_back({luma, stride / 2, kH / 2});
    planes.push_back({luma + static_cast<size_t>(stride / 2) * (kH / 2), stride / 2, kH / 2});
  }
  std::vector<uint8_t> flipped(frame.size());
  for (const Plane& p : planes) {
    // Row y lands on row rows - 1 - y of the same plane, so in a 20-row chroma plane row 0 goes to
    // row 19 and the plane's offset stays put.
    for (int y = 0; y < p.rows; ++y) {
      const auto from =
          frame.begin() + static_cast<ptrdiff_t>(p.offset + static_cast<size_t>(y) * p.rowBytes);
      std::copy(from, from + static_cast<ptrdiff_t>(p.rowBytes),
                flipped.begin() +
                    static_cast<ptrdiff_t>(p.offset + static_cast<size_t>(p.rows - 1 - y) * p.rowBytes));
    }
  }
  return flipped;
}

class FrameConverterTest : public ::testing::TestWithParam<FormatCase> {};

// Runs each format case twice with the same expected picture, so the row-order flag given to
// Configure must cancel out the way the frame was stored.
TEST_P(FrameConverterTest, EitherRowOrderArrivesAsBottomUpBgr) {
  const FormatCase& c = GetParam();
  const uint32_t stride = kW * c.bytesPerPixel + c.padding;
  for (const bool bottomUp : {false, true}) {
    SCOPED_TRACE(bottomUp ? "stored bottom-up" : "stored top-down");
    const std::vector<uint8_t> topDown = Encode(c.fourcc, stride);
    const std::vector<uint8_t> frame = bottomUp ? StoredBottomUp(c.fourcc, topDown, stride) : topDown;
    FrameConverter converter;
    ASSERT_TRUE(converter.Configure(c.fourcc, kW, kH, stride, bottomUp));
    int32_t w = 0, h = 0;
    ASSERT_TRUE(converter.FrameSize(frame.data(), frame.size(), &w, &h));
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    // The length check has to count padding and chroma planes too, because the full frame passed
    // just above and only its last byte is withheld here.
    EXPECT_FALSE(converter.FrameSize(frame.data(), frame.size() - 1, &w, &h)) << "a frame one byte short";
    std::vector<uint8_t> bgr(static_cast<size_t>(kW) * kH * 3);
    ASSERT_TRUE(converter.Convert(frame.data(), frame.size(), bgr.data()));
    int worstX = 0, worstY = 0;
    EXPECT_LE(WorstDifference(bgr.data(), c.grey, &worstX, &worstY), c.tolerance)
        << "at " << worstX << "," << worstY;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FrameConverterTest, ::testing::ValuesIn(kFormatCases),
                         [](const ::testing::TestParamInfo<FormatCase>& test) {
                           return CaseName(test.param);
                         });

TEST(FrameConverterMjpegTest, AJpegFrameArrivesAtItsOwnSizeAndADamagedOneIsRefused) {
  std::vector<uint8_t> rgb = PackedRgb("RGB", kW * 3);
  tjhandle encoder = tjInitCompress();
  ASSERT_NE(encoder, nullptr);
  unsigned char* jpeg = nullptr;
  unsigned long jpegBytes = 0;
  // The output pointer starts as null with size 0, so the library allocates the buffer; that is
  // why it is copied into a vector and then released with tjFree. 4:4:4 sampling at quality 95
  // keeps the loss within the tolerance of 8 used below.
  ASSERT_EQ(tjCompress2(encoder, rgb.data(), kW, kW * 3, kH, TJPF_RGB, &jpeg, &jpegBytes, TJSAMP_444, 95, 0),
            0);
  const std::vector<uint8_t> frame(jpeg, jpeg + jpegBytes);
  tjFree(jpeg);
  tjDestroy(encoder);

  FrameConverter converter;
  ASSERT_TRUE(converter.Configure(V4L2_PIX_FMT_MJPEG, 640, 480, 0, true));  // the size is the JPEG's own
  int32_t w = 0, h = 0;
  ASSERT_TRUE(converter.FrameSize(frame.data(), frame.size(), &w, &h));
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
  std::vector<uint8_t> bgr(static_cast<size_t>(kW) * kH * 3);
  ASSERT_TRUE(converter.Convert(frame.data(), frame.size(), bgr.data()));
  int worstX = 0, worstY = 0;
  EXPECT_LE(WorstDifference(bgr.data(), false, &worstX, &worstY), 8) << "at " << worstX << "," << worstY;
  // Cut off halfway: the decoder only warns, and the frame is refused all the same.
  EXPECT_FALSE(converter.Convert(frame.data(), frame.size() / 2, bgr.data()));
  // Begins with the JPEG start marker FF D8 but has no usable header after it, so the refusal
  // already comes from FrameSize, before any pixels are decoded.
  const uint8_t noise[64] = {0xFF, 0xD8, 1, 2, 3};
  EXPECT_FALSE(converter.FrameSize(noise, sizeof(noise), &w, &h));
}

TEST(FrameConverterRefusalTest, FormatsAndSizesItCannotHold) {
  FrameConverter converter;
  EXPECT_FALSE(converter.Configure(NimbrelFourCc('H', '2', '6', '4'), kW, kH, 0));
  EXPECT_FALSE(converter.Configure(V4L2_PIX_FMT_YUYV, kW + 1, kH, 0))
      << "4:2:2 shares chroma between columns";
  EXPECT_FALSE(converter.Configure(V4L2_PIX_FMT_NV12, kW, kH + 1, 0)) << "4:2:0 shares it between rows";
  EXPECT_FALSE(converter.Configure(V4L2_PIX_FMT_BGR24, 0, kH, 0));
  // At one row this is only 16385 * 3 = 49155 bytes, so the refusal is about the width and not
  // about the amount of memory.
  EXPECT_FALSE(converter.Configure(V4L2_PIX_FMT_BGR24, 16385, 1, 0));
  // A YUYV pixel pair takes 4 bytes, so 2 spare bytes make a stride of 130, which is 32.5 pairs.
  // The next line's 132 is 33 whole pairs and is accepted.
  EXPECT_FALSE(converter.Configure(V4L2_PIX_FMT_YUYV, kW, kH, kW * 2 + 2)) << "a padding libyuv cannot state";
  EXPECT_TRUE(converter.Configure(V4L2_PIX_FMT_YUYV, kW, kH, kW * 2 + 4));
}

}  // namespace

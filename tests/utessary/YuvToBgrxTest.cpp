// libyuv's conversion of frames at their own size against libswscale's, which it replaces
// there: the same picture, each colour byte within a few steps (rounding, and at odd heights
// libswscale's chroma interpolated between rows).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "components/utessary/FfmpegHandles.h"
#include "components/utessary/YuvToBgrx.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

struct FormatCase {
  const char* name;
  AVPixelFormat format;
};

class YuvToBgrxTest : public ::testing::TestWithParam<FormatCase> {};

// A frame of gradients as a camera's picture has them: luma over its whole range, chroma
// changing slowly (libswscale interpolates chroma between rows where the height is odd,
// libyuv takes the nearest sample, so sharp chroma edges would differ by more than rounding).
AvFramePtr MakeFrame(AVPixelFormat format, int width, int height) {
  AvFramePtr frame(av_frame_alloc());
  frame->format = format;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  const bool interleaved = format == AV_PIX_FMT_NV12 || format == AV_PIX_FMT_NV21;
  for (int plane = 0; plane < 3 && frame->data[plane] != nullptr; ++plane) {
    const bool luma = plane == 0;
    const int rows = luma ? height : (height + 1) / 2;
    const int samples = luma ? width : (interleaved ? 2 : 1) * ((width + 1) / 2);
    for (int y = 0; y < rows; ++y) {
      uint8_t* row = frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane];
      for (int x = 0; x < samples; ++x) {
        const int pair = interleaved ? x / 2 : x;
        const int value =
            luma ? (x * 5 + y * 3) % 256 : 80 + (pair + y) / 8 + (interleaved && x % 2 == 1 ? 60 : 0);
        row[x] = static_cast<uint8_t>(value);
      }
    }
  }
  return frame;
}

// libswscale's picture of the frame at its own size, rows bottom-up as the media library stores them.
std::vector<uint8_t> ByScaler(const AVFrame* frame, int stride) {
  std::vector<uint8_t> out(static_cast<size_t>(stride) * (frame->height + 1));
  SwsContextPtr sws(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                   frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr));
  uint8_t* rows[4] = {out.data() + static_cast<ptrdiff_t>(frame->height - 1) * stride, nullptr, nullptr,
                      nullptr};
  int strides[4] = {-stride, 0, 0, 0};
  EXPECT_GT(sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, rows, strides), 0);
  return out;
}

}  // namespace

TEST_P(YuvToBgrxTest, GivesTheScalersPictureWithinRounding) {
  const FormatCase& c = GetParam();
  ASSERT_TRUE(YuvToBgrxTakes(c.format));
  for (const auto& [width, height] :
       {std::pair{64, 48}, std::pair{33, 17}, std::pair{1, 1}, std::pair{322, 7}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const AvFramePtr frame = MakeFrame(c.format, width, height);
    ASSERT_NE(frame, nullptr);
    const int stride = (width * 4 + 63) / 64 * 64;
    const std::vector<uint8_t> reference = ByScaler(frame.get(), stride);
    std::vector<uint8_t> ours(reference.size(), 0xEE);
    ASSERT_TRUE(ConvertYuvToBgrx(frame.get(), ours.data(), stride, true));
    int worst = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width * 4; ++x) {
        const size_t at = static_cast<size_t>(y) * stride + x;
        worst = std::max(worst, std::abs(ours[at] - reference[at]));
      }
      // Nothing is written past a row's pixels.
      for (int x = width * 4; x < stride; ++x) EXPECT_EQ(ours[static_cast<size_t>(y) * stride + x], 0xEE);
    }
    EXPECT_LE(worst, 4);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, YuvToBgrxTest,
                         ::testing::Values(FormatCase{"I420", AV_PIX_FMT_YUV420P},
                                           FormatCase{"FullRangeI420", AV_PIX_FMT_YUVJ420P},
                                           FormatCase{"NV12", AV_PIX_FMT_NV12},
                                           FormatCase{"NV21", AV_PIX_FMT_NV21}),
                         [](const auto& test) { return test.param.name; });

TEST(YuvToBgrxFormats, OtherFormatsAreLeftToTheScaler) {
  for (AVPixelFormat f : {AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_RGB24,
                          AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_GRAY8}) {
    EXPECT_FALSE(YuvToBgrxTakes(f)) << av_get_pix_fmt_name(f);
    const AvFramePtr frame(av_frame_alloc());
    frame->format = f;
    frame->width = 2;
    frame->height = 2;
    uint8_t out[64] = {};
    EXPECT_FALSE(ConvertYuvToBgrx(frame.get(), out, 8, true));
  }
}

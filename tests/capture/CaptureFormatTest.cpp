// Every capture format the proxy takes, converted against a reference picture: the scripted
// device delivers the picture encoded in the format (written here from the format's own
// definition: byte orders, planes, chroma siting), the proxy hands back bottom-up B,G,R rows.
// And the format the proxy picks when several offer a size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Nimbrel.h"
#include "tests/capture/ProxyTestSupport.h"
#include "tests/fakes/FakeV4l2.h"

namespace {

// Encodes one synthetic picture in a V4L2 pixel format, serves it from a scripted camera node and
// compares what the proxy hands back with the same picture, pixel by pixel. Reference is the
// single source of colours: Encode reaches it through the encoder it picks by fourcc, and the
// first test reads it again for the expected values. The node has to be added to the fake kernel
// before the proxy is moved through its states. A second suite stops once the proxy is configured
// and looks at the format the kernel was last given.
constexpr const char* kCam = kProxyTestCamera;
// 40 rows: two full bands of 16 and a short one.
constexpr int kW = 64;
// The horizontal colour edge lies at row 20, inside the second band (rows 16 to 31), so a band
// converted from the wrong rows shows as a wrong colour. Both sizes must stay even for the 4:2:2
// and 4:2:0 encoders.
constexpr int kH = 40;

struct Rgb {
  int r, g, b;
};

// Four blocks of one colour each, their edges on even rows and columns so that 4:2:0 chroma
// is exact.
Rgb Reference(int x, int y) {
  // Row 0 is the top of the picture. Around the centre, (31,19) is red, (32,19) green, (31,20)
  // blue and (32,20) yellow, so a flip or a swap of channels changes at least one block.
  if (y < kH / 2) return x < kW / 2 ? Rgb{220, 30, 30} : Rgb{30, 200, 40};
  return x < kW / 2 ? Rgb{40, 40, 210} : Rgb{200, 200, 60};
}

// BT.601, studio range, as webcams' YUV is.
int Clamp(double v) { return static_cast<int>(std::lround(std::fmin(255.0, std::fmax(0.0, v)))); }
// The weights add up to 219, which puts 0..255 input into 16..235. The red block {220, 30, 30}
// gives 16 + 19011.39 / 255 = 90.55, stored as 91; its Cb is 100 and its Cr 211. This rounding is
// part of what the YUV tolerance has to absorb.
int LumaOf(Rgb c) { return Clamp(16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255); }
// In both chroma formulas the three weights add up to zero, so any grey comes out as exactly 128.
int CbOf(Rgb c) { return Clamp(128 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255); }
int CrOf(Rgb c) { return Clamp(128 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255); }

// The picture in a packed RGB format whose bytes, in order, are the letters of `order`
// (R, G, B, and A or X for a fourth), rows `stride` bytes apart.
std::vector<uint8_t> PackedRgb(const std::string& order, uint32_t stride) {
  // Padding bytes keep this zero. The stride must hold at least kW pixels, or rows would overlap
  // and the last one would run past the buffer.
  std::vector<uint8_t> f(static_cast<size_t>(stride) * kH, 0);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const Rgb c = Reference(x, y);
      // The length of `order` doubles as the bytes per pixel. With "BGR" and a stride of 196,
      // pixel (2,1) starts at 196 + 2 * 3 = 202.
      uint8_t* p = &f[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * order.size()];
      for (size_t i = 0; i < order.size(); ++i) {
        // A and X both become 0xFF, a value no reference colour contains, so a converter that
        // mistakes the fourth byte for a colour misses the zero tolerance.
        p[i] = static_cast<uint8_t>(order[i] == 'R'   ? c.r
                                    : order[i] == 'G' ? c.g
                                    : order[i] == 'B' ? c.b
                                                      : 0xFF);
      }
    }
  }
  return f;
}

std::vector<uint8_t> Rgb565(uint32_t stride) {
  std::vector<uint8_t> f(static_cast<size_t>(stride) * kH, 0);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const Rgb c = Reference(x, y);
      // Low bits are cut off, not rounded: red and blue lose up to 7, green up to 3. {220, 30, 30}
      // becomes 27, 7, 3, packed as 0xD8E3 and stored as E3 D8.
      const uint16_t v = static_cast<uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
      f[static_cast<size_t>(y) * stride + x * 2] = static_cast<uint8_t>(v & 0xFF);  // little-endian
      f[static_cast<size_t>(y) * stride + x * 2 + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
  return f;
}

// Full-range luma only.
std::vector<uint8_t> Grey(uint32_t stride) {
  std::vector<uint8_t> f(static_cast<size_t>(stride) * kH, 0);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const Rgb c = Reference(x, y);
      // The weights add up to 1, so no studio-range offset enters. The red block gives 86.81,
      // stored as 87; the test computes its expected grey with the same formula.
      f[static_cast<size_t>(y) * stride + x] =
          static_cast<uint8_t>(Clamp(0.299 * c.r + 0.587 * c.g + 0.114 * c.b));
    }
  }
  return f;
}

// 4:2:2 packed: `order` is the four bytes of a pixel pair, e.g. "YUYV" or "UYVY".
std::vector<uint8_t> Packed422(const std::string& order, uint32_t stride) {
  std::vector<uint8_t> f(static_cast<size_t>(stride) * kH, 0);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; x += 2) {
      // Chroma comes from the even pixel alone. That is exact here because the vertical colour
      // edge is at column 32, so both pixels of a pair share a colour.
      const Rgb c = Reference(x, y);
      uint8_t* p = &f[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 2];
      // Counts the Y letters met so far: the first takes pixel x, the second x + 1, wherever they
      // stand in `order`. In "UYVY" those are bytes 1 and 3.
      int luma = 0;
      for (int i = 0; i < 4; ++i) {
        const char k = order[static_cast<size_t>(i)];
        p[i] = static_cast<uint8_t>(k == 'Y'   ? LumaOf(Reference(x + luma++, y))
                                    : k == 'U' ? CbOf(c)
                                               : CrOf(c));
      }
    }
  }
  return f;
}

// 4:2:0: the luma plane, then `chroma`: "UV" / "VU" interleaved (NV12, NV21) or "U,V" / "V,U"
// as two planes (I420, YV12). Chroma rows are half the luma stride.
std::vector<uint8_t> Yuv420(const std::string& chroma, uint32_t stride) {
  const size_t luma = static_cast<size_t>(stride) * kH;
  // Chroma takes half as many bytes as luma, padding included. At stride 80 the luma has 3200
  // bytes and the chroma 1600, either 20 interleaved rows of 80 or two planes of 800.
  std::vector<uint8_t> f(luma * 3 / 2, 0);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x)
      f[static_cast<size_t>(y) * stride + x] = static_cast<uint8_t>(LumaOf(Reference(x, y)));
  }
  // The comma does nothing but make the string three long, which marks the planar layouts.
  const bool interleaved = chroma.size() == 2;
  // The stride has to be even, since a planar chroma row is exactly half of it, padding included.
  const size_t plane = static_cast<size_t>(stride / 2) * (kH / 2);
  for (int y = 0; y < kH / 2; ++y) {
    for (int x = 0; x < kW / 2; ++x) {
      // One sample stands for a 2x2 block. Its top left pixel will do, as all four have the same
      // colour.
      const Rgb c = Reference(2 * x, 2 * y);
      const uint8_t u = static_cast<uint8_t>(CbOf(c));
      const uint8_t v = static_cast<uint8_t>(CrOf(c));
      const bool uFirst = chroma[0] == 'U';
      if (interleaved) {
        // Interleaved chroma rows keep the full luma stride: half as many samples, but two bytes
        // for each.
        uint8_t* p = &f[luma + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 2];
        p[0] = uFirst ? u : v;
        p[1] = uFirst ? v : u;
      } else {
        const size_t at = luma + static_cast<size_t>(y) * (stride / 2) + x;
        f[at] = uFirst ? u : v;
        // The second plane starts right after the first, so both samples sit at the same offset
        // within their planes.
        f[at + plane] = uFirst ? v : u;
      }
    }
  }
  return f;
}

// One row of the format table. `name` becomes the test's suffix, so it must be unique and made of
// letters, digits or underscores.
struct FormatCase {
  const char* name;
  uint32_t fourcc;
  uint32_t padding;  // bytes after each stored row
  // Largest difference allowed in any single channel, in steps of 0..255.
  int tolerance;
  bool grey;
};

// Byte order cannot be read off the constant's name: XBGR32 is stored as B,G,R,X, yet BGRX32 as
// X,B,G,R. An unlisted fourcc gives an empty frame, so a new FormatCase needs a case here as well.
std::vector<uint8_t> Encode(uint32_t fourcc, uint32_t stride) {
  switch (fourcc) {
    case V4L2_PIX_FMT_BGR24:
      return PackedRgb("BGR", stride);
    case V4L2_PIX_FMT_RGB24:
      return PackedRgb("RGB", stride);
    case V4L2_PIX_FMT_XBGR32:
      return PackedRgb("BGRX", stride);
    case V4L2_PIX_FMT_ABGR32:
      return PackedRgb("BGRA", stride);
    case V4L2_PIX_FMT_BGR32:
      return PackedRgb("BGRX", stride);
    case V4L2_PIX_FMT_XRGB32:
      return PackedRgb("XRGB", stride);
    case V4L2_PIX_FMT_ARGB32:
      return PackedRgb("ARGB", stride);
    case V4L2_PIX_FMT_RGB32:
      return PackedRgb("XRGB", stride);
    case V4L2_PIX_FMT_RGBX32:
      return PackedRgb("RGBX", stride);
    case V4L2_PIX_FMT_RGBA32:
      return PackedRgb("RGBA", stride);
    case V4L2_PIX_FMT_BGRX32:
      return PackedRgb("XBGR", stride);
    case V4L2_PIX_FMT_BGRA32:
      return PackedRgb("ABGR", stride);
    case V4L2_PIX_FMT_RGB565:
      return Rgb565(stride);
    case V4L2_PIX_FMT_GREY:
      return Grey(stride);
    case V4L2_PIX_FMT_YUYV:
      return Packed422("YUYV", stride);
    case V4L2_PIX_FMT_UYVY:
      return Packed422("UYVY", stride);
    case V4L2_PIX_FMT_NV12:
      return Yuv420("UV", stride);
    case V4L2_PIX_FMT_NV21:
      return Yuv420("VU", stride);
    case V4L2_PIX_FMT_YUV420:
      return Yuv420("U,V", stride);
    case V4L2_PIX_FMT_YVU420:
      return Yuv420("V,U", stride);
    default:
      return {};
  }
}

class CaptureFormatTest : public V4l2ProxyFixture, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(CaptureFormatTest, TheReferencePictureArrivesAsBottomUpBgr) {
  const FormatCase& c = GetParam();
  FakeV4l2Node cam;
  cam.path = kCam;
  cam.modes = {{c.fourcc, kW, kH, {{1, 30}}}};
  cam.rowPadding = c.padding;
  // The stride used for encoding has to match the row length the node is set up with: packed width
  // plus rowPadding. For the planar formats it is the stride of the luma plane.
  cam.frames = {Encode(c.fourcc, kW * FakeV4l2BytesPerPixel(c.fourcc) + c.padding)};
  kernel.Add(cam);
  ASSERT_EQ(StartStreaming(&dev), S_OK);
  // Makes sure the conversion under test is the one that ran, before any pixel is judged.
  ASSERT_EQ(kernel.LastFormat(kCam).pixelformat, c.fourcc);
  std::vector<uint8_t> bgr(kW * kH * 3);
  VideoFormatRecord record{};
  // Set to the full buffer size, 64 * 40 * 3 = 7680, and passed by address along with the buffer.
  uint32_t bytes = static_cast<uint32_t>(bgr.size());
  ASSERT_EQ(NimbrelReadData(&dev, kDataCurrentFrame, &record, bgr.data(), &bytes), S_OK);
  EXPECT_EQ(record.bmiHeader.biWidth, kW);
  EXPECT_EQ(record.bmiHeader.biHeight, kH);  // positive: bottom-up
  int worst = 0;
  int worstX = 0, worstY = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      Rgb want = Reference(x, y);
      // A grey source carries no colour, so the expected pixel has its luma in all three channels.
      if (c.grey) {
        const int luma = Clamp(0.299 * want.r + 0.587 * want.g + 0.114 * want.b);
        want = {luma, luma, luma};
      }
      // Picture row 0 is buffer row 39, which starts at byte 39 * 64 * 3 = 7488. Rows of 192 bytes
      // are already a multiple of four, so no padding enters the index.
      const uint8_t* p = &bgr[(static_cast<size_t>(kH - 1 - y) * kW + x) * 3];  // stored bottom row first
      const int d = std::max({std::abs(p[0] - want.b), std::abs(p[1] - want.g), std::abs(p[2] - want.r)});
      // Keeping just the worst pixel gives one failure message with its position instead of up to
      // 2560 of them.
      if (d > worst) {
        worst = d;
        worstX = x;
        worstY = y;
      }
    }
  }
  EXPECT_LE(worst, c.tolerance) << "at " << worstX << "," << worstY;
}

// Tolerances follow the encoding: 0 where bytes are merely reordered, 1 for grey rounding, 8 for
// the bits RGB565 cuts off, 6 for YUV. The PaddedRows cases catch a converter that derives the
// stride from the width.
INSTANTIATE_TEST_SUITE_P(Formats, CaptureFormatTest,
                         ::testing::Values(FormatCase{"BGR24", V4L2_PIX_FMT_BGR24, 0, 0, false},
                                           FormatCase{"BGR24PaddedRows", V4L2_PIX_FMT_BGR24, 4, 0, false},
                                           FormatCase{"RGB24", V4L2_PIX_FMT_RGB24, 0, 0, false},
                                           FormatCase{"XBGR32", V4L2_PIX_FMT_XBGR32, 0, 0, false},
                                           FormatCase{"ABGR32", V4L2_PIX_FMT_ABGR32, 0, 0, false},
                                           FormatCase{"BGR32", V4L2_PIX_FMT_BGR32, 0, 0, false},
                                           FormatCase{"XRGB32", V4L2_PIX_FMT_XRGB32, 0, 0, false},
                                           FormatCase{"ARGB32", V4L2_PIX_FMT_ARGB32, 0, 0, false},
                                           FormatCase{"RGB32", V4L2_PIX_FMT_RGB32, 0, 0, false},
                                           FormatCase{"RGBX32", V4L2_PIX_FMT_RGBX32, 0, 0, false},
                                           FormatCase{"RGBA32PaddedRows", V4L2_PIX_FMT_RGBA32, 16, 0, false},
                                           FormatCase{"BGRX32", V4L2_PIX_FMT_BGRX32, 0, 0, false},
                                           FormatCase{"BGRA32", V4L2_PIX_FMT_BGRA32, 0, 0, false},
                                           FormatCase{"RGB565", V4L2_PIX_FMT_RGB565, 0, 8, false},
                                           FormatCase{"GREY", V4L2_PIX_FMT_GREY, 0, 1, true},
                                           FormatCase{"YUYV", V4L2_PIX_FMT_YUYV, 0, 6, false},
                                           FormatCase{"YUYVPaddedRows", V4L2_PIX_FMT_YUYV, 8, 6, false},
                                           FormatCase{"UYVY", V4L2_PIX_FMT_UYVY, 0, 6, false},
                                           FormatCase{"NV12", V4L2_PIX_FMT_NV12, 0, 6, false},
                                           FormatCase{"NV21", V4L2_PIX_FMT_NV21, 0, 6, false},
                                           FormatCase{"YU12", V4L2_PIX_FMT_YUV420, 0, 6, false},
                                           FormatCase{"YU12PaddedRows", V4L2_PIX_FMT_YUV420, 16, 6, false},
                                           FormatCase{"YV12", V4L2_PIX_FMT_YVU420, 0, 6, false}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                           return std::string(info.param.name);
                         });

// When several formats offer a size at the same rate, the one cheapest to convert is used;
// grey only when nothing in colour offers the size.
struct PreferenceCase {
  const char* name;
  // In the order the node lists them. Wherever there is a choice, the table puts the expected
  // winner after another format, so taking the first offer fails.
  std::vector<uint32_t> offered;
  uint32_t chosen;
};

class CaptureFormatPreferenceTest : public V4l2ProxyFixture,
                                    public ::testing::WithParamInterface<PreferenceCase> {};

// No frame is supplied or read: the format is already set once the proxy reaches the configured
// state.
TEST_P(CaptureFormatPreferenceTest, TheCheapestConversionWins) {
  FakeV4l2Node cam;
  cam.path = kCam;
  // Size and interval are the same for all the modes, which leaves the format as the one thing to
  // choose by.
  for (uint32_t fourcc : GetParam().offered) cam.modes.push_back({fourcc, 640, 480, {{1, 30}}});
  kernel.Add(cam);
  ASSERT_EQ(Set(&dev, kProxyStateOpened), S_OK);
  // The size is requested between opening and configuring, so it is in place when the format gets
  // picked.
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
    [](const ::testing::TestParamInfo<PreferenceCase>& info) { return std::string(info.param.name); });

}  // namespace

// Whole-image copies: every source layout and row order into both row orders of a 32-bit
// destination, exact when the size is the same, standing the right way up when scaled, and
// fitted centred when the display aspects differ.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>

#include "tests/urovenna/RovennaTestSupport.h"

namespace {

std::string LayoutName(TestLayout layout) {
  switch (layout) {
    case TestLayout::kBgrx:
      return "Bgrx";
    case TestLayout::kBgr24Padded:
      return "Bgr24Padded";
    case TestLayout::kBgr24Tight:
      return "Bgr24Tight";
    case TestLayout::kYuyv:
      return "Yuyv";
    case TestLayout::kMediaBgrx:
      return "MediaBgrx";
  }
  return "?";
}

using CopyCase = std::tuple<TestLayout, bool /*source bottom-up*/, bool /*destination bottom-up*/>;

class RovennaCopyPairs : public testing::TestWithParam<CopyCase> {
 protected:
  RealRovenna rovenna_;
};

// Width 6 keeps 4:2:2 pairs whole and leaves the padded 24-bit rows 2 bytes of padding.
constexpr int32_t kW = 6;
constexpr int32_t kH = 5;

TEST_P(RovennaCopyPairs, SameSizeIsExactAndUpright) {
  const auto [layout, srcBottomUp, dstBottomUp] = GetParam();
  TestImage src(layout, kW, kH, srcBottomUp);
  src.FillGradient();
  TestImage dst(TestLayout::kBgrx, kW, kH, dstBottomUp);

  ASSERT_GE(RovennaCopyImage(dst.descriptor, src.descriptor, 1), 0);
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      EXPECT_EQ(dst.Bgrx(x, y), ExpectedGradientPixel(layout, x, y)) << "x " << x << " y " << y;
    }
  }
}

TEST_P(RovennaCopyPairs, ScaledCopyKeepsCornerAndGradientDirections) {
  const auto [layout, srcBottomUp, dstBottomUp] = GetParam();
  TestImage src(layout, kW, kH, srcBottomUp);
  src.FillGradient();
  TestImage dst(TestLayout::kBgrx, kW * 2, kH * 2, dstBottomUp);

  ASSERT_GE(RovennaCopyImage(dst.descriptor, src.descriptor, 1), 0);
  // The marked pixel lands at the destination's top-left corner and nowhere else.
  const uint32_t corner = dst.Bgrx(0, 0);
  EXPECT_TRUE(NearPixel(corner, ExpectedGradientPixel(layout, 0, 0))) << std::hex << corner;
  EXPECT_FALSE(NearPixel(dst.Bgrx(kW * 2 - 1, 0), corner, 16));
  EXPECT_FALSE(NearPixel(dst.Bgrx(0, kH * 2 - 1), corner, 16));
  // Away from the corner, the gradients still grow right and down.
  auto channel = [&](int32_t x, int32_t y, int shift) { return (dst.Bgrx(x, y) >> shift) & 0xff; };
  if (layout == TestLayout::kYuyv) {
    EXPECT_LT(channel(2, 4, 8), channel(kW * 2 - 1, 4, 8));
    EXPECT_LT(channel(4, 2, 8), channel(4, kH * 2 - 1, 8));
  } else {
    EXPECT_LT(channel(2, 4, 0), channel(kW * 2 - 1, 4, 0));
    EXPECT_LT(channel(4, 2, 8), channel(4, kH * 2 - 1, 8));
  }
  for (int32_t y = 0; y < kH * 2; ++y) {
    for (int32_t x = 0; x < kW * 2; ++x) ASSERT_FALSE(IsSentinel(dst.Bgrx(x, y))) << x << "," << y;
  }
}

// Images fenced by inaccessible pages, at widths that leave SIMD tails, scaled up, down and
// not at all, whole and cropped: any read or write past an image faults.
TEST_P(RovennaCopyPairs, StaysInsideImagesThatEndAtAPage) {
  const auto [layout, srcBottomUp, dstBottomUp] = GetParam();
  for (const auto& [w, fenceEnd] : {std::pair{1, true}, std::pair{7, true}, std::pair{37, true},
                                    std::pair{7, false}, std::pair{37, false}}) {
    const int32_t h = 3;
    auto src = TestImage::Guarded(layout, w, h, srcBottomUp, fenceEnd);
    src->FillGradient();
    for (const auto& [dw, dh] :
         {std::pair{w, h}, std::pair{w * 2 + 1, h * 2 + 1}, std::pair{(w + 1) / 2, 1}}) {
      auto dst = TestImage::Guarded(TestLayout::kBgrx, dw, dh, dstBottomUp, fenceEnd);
      EXPECT_GE(RovennaCopyImage(dst->descriptor, src->descriptor, 1), 0) << w << " to " << dw;
      const PixelRect to{0, 0, dw, dh};
      const PixelRect from{w / 2, 1, w, h};
      EXPECT_GE(ResizeMapDibWithRect(dst->descriptor, &to, src->descriptor, &from), 0) << w << " to " << dw;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryLayoutAndOrder, RovennaCopyPairs,
                         testing::Combine(testing::Values(TestLayout::kBgrx, TestLayout::kBgr24Padded,
                                                          TestLayout::kBgr24Tight, TestLayout::kYuyv,
                                                          TestLayout::kMediaBgrx),
                                          testing::Bool(), testing::Bool()),
                         [](const testing::TestParamInfo<CopyCase>& test) {
                           return LayoutName(std::get<0>(test.param)) +
                                  (std::get<1>(test.param) ? "BottomUp" : "TopDown") + "To" +
                                  (std::get<2>(test.param) ? "BottomUp" : "TopDown");
                         });

// A flat colour scaled up, down and across the axes, whole (the fitted copy) and cropped (the
// zoom's rectangle), comes out within one level of what went in, in every channel.
TEST_P(RovennaCopyPairs, AFlatColourStaysFlatWhenScaled) {
  const auto [layout, srcBottomUp, dstBottomUp] = GetParam();
  struct Size {
    int32_t w, h;
  };
  const Size sources[] = {{6, 5}, {38, 29}, {40, 32}};  // whole 4:2:2 pairs
  const Size targets[] = {{12, 10}, {13, 11}, {80, 61}, {4, 3}, {3, 5},
                          {37, 60}, {90, 29}, {20, 16}, {10, 8}};
  for (const uint8_t level : {uint8_t{131}, uint8_t{200}, uint8_t{255}, uint8_t{1}}) {
    for (const Size& from : sources) {
      TestImage src(layout, from.w, from.h, srcBottomUp);
      for (int32_t y = 0; y < from.h; ++y) {
        for (int32_t x = 0; x < from.w; ++x) {
          uint8_t* p = src.At(x, y);
          if (layout == TestLayout::kYuyv) {
            p[0] = level;
            p[1] = 128;
          } else {
            // Another level in each channel, so that a channel mixed into its neighbour shows.
            p[0] = level;
            p[1] = static_cast<uint8_t>(255 - level);
            p[2] = static_cast<uint8_t>(level / 2 + 64);
            if (TestBytesPerPixel(layout) == 4) p[3] = 255;
          }
        }
      }
      const uint32_t expected = layout == TestLayout::kYuyv
                                    ? GreyOfLuma()[level]
                                    : level | uint32_t{static_cast<uint8_t>(255 - level)} << 8 |
                                          uint32_t{static_cast<uint8_t>(level / 2 + 64)} << 16 | 0xff000000u;
      for (const Size& to : targets) {
        SCOPED_TRACE(std::to_string(level) + ": " + std::to_string(from.w) + "x" + std::to_string(from.h) +
                     " to " + std::to_string(to.w) + "x" + std::to_string(to.h));
        TestImage whole(TestLayout::kBgrx, to.w, to.h, dstBottomUp);
        // The picture's display aspect is the target's, so that the copy fills it.
        src.descriptor.displayWidth = to.w;
        src.descriptor.displayHeight = to.h;
        ASSERT_GE(RovennaCopyImage(whole.descriptor, src.descriptor, 1), 0);
        TestImage cropped(TestLayout::kBgrx, to.w, to.h, dstBottomUp);
        const PixelRect all{0, 0, to.w, to.h};
        const PixelRect crop{1, 1, from.w - 2, from.h - 1};
        ASSERT_GE(ResizeMapDibWithRect(cropped.descriptor, &all, src.descriptor, &crop), 0);
        for (int32_t y = 0; y < to.h; ++y) {
          for (int32_t x = 0; x < to.w; ++x) {
            ASSERT_TRUE(NearPixel(whole.Bgrx(x, y), expected, 1))
                << std::hex << whole.Bgrx(x, y) << " at " << x;
            ASSERT_TRUE(NearPixel(cropped.Bgrx(x, y), expected, 1))
                << std::hex << cropped.Bgrx(x, y) << " at " << x;
          }
        }
      }
    }
  }
}

TEST(RovennaCopy, RowOrderComesFromThePixelHeaderNotTheFormatTag) {
  RealRovenna rovenna;
  TestImage src(TestLayout::kMediaBgrx, kW, kH, /*bottomUp=*/false);
  src.FillGradient();
  src.descriptor.formatTag = kBottomUpTag;
  TestImage dst(TestLayout::kBgrx, kW, kH, /*bottomUp=*/true);
  ASSERT_GE(RovennaCopyImage(dst.descriptor, src.descriptor, 1), 0);
  EXPECT_EQ(dst.Bgrx(0, 0), ExpectedGradientPixel(TestLayout::kBgrx, 0, 0));
  EXPECT_EQ(dst.Bgrx(kW - 1, kH - 1), ExpectedGradientPixel(TestLayout::kBgrx, kW - 1, kH - 1));
}

struct FitCase {
  const char* name;
  int32_t srcW, srcH, srcDisplayW, srcDisplayH;
  int32_t dstW, dstH, dstDisplayW, dstDisplayH;
  PixelRect written;  // stored rows of the destination
};

class RovennaFit : public testing::TestWithParam<FitCase> {
 protected:
  RealRovenna rovenna_;
};

TEST_P(RovennaFit, WritesOnlyTheCentredAreaAtTheSourceAspect) {
  const FitCase& c = GetParam();
  for (const bool dstBottomUp : {true, false}) {
    TestImage src(TestLayout::kBgrx, c.srcW, c.srcH, true);
    src.FillGradient();
    src.descriptor.displayWidth = c.srcDisplayW;
    src.descriptor.displayHeight = c.srcDisplayH;
    TestImage dst(TestLayout::kBgrx, c.dstW, c.dstH, dstBottomUp);
    dst.descriptor.displayWidth = c.dstDisplayW;
    dst.descriptor.displayHeight = c.dstDisplayH;

    ASSERT_GE(RovennaCopyImage(dst.descriptor, src.descriptor, 1), 0);
    for (int32_t row = 0; row < c.dstH; ++row) {
      for (int32_t x = 0; x < c.dstW; ++x) {
        uint32_t v;
        std::memcpy(&v, dst.StoredRow(row) + x * 4, 4);
        const bool inside =
            x >= c.written.left && x < c.written.right && row >= c.written.top && row < c.written.bottom;
        ASSERT_EQ(IsSentinel(v), !inside) << "stored row " << row << " x " << x;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Geometry, RovennaFit,
    testing::Values(
        // A wide picture in a square: bands above and below (e = 16 / 1.78 = 9, rows 8-4 to 8+4).
        FitCase{"Letterbox", 16, 9, 16, 9, 16, 16, 16, 16, {0, 4, 16, 12}},
        // A tall picture in a square: bands left and right.
        FitCase{"Pillarbox", 9, 16, 9, 16, 16, 16, 16, 16, {4, 0, 12, 16}},
        // Square pixels of a 16:9 picture into 4:3: the display aspect decides, not the size.
        FitCase{"DisplayAspectOnly", 8, 8, 16, 9, 16, 12, 16, 12, {0, 2, 16, 10}},
        // 656 by 480 against 320 by 240 differs slightly: a thin band (e = 234, rows 3 to 237).
        FitCase{"NearlyEqualAspects", 656, 480, 656, 480, 320, 240, 320, 240, {0, 3, 320, 237}},
        // A pixel aspect rounded in scaling (641:640) would leave under a pixel of bar a side.
        FitCase{"AspectOffByARoundingFills", 640, 480, 641, 480, 640, 480, 640, 480, {0, 0, 640, 480}},
        FitCase{"TwoPixelsOffAreFitted", 640, 480, 643, 480, 640, 480, 640, 480, {0, 2, 640, 478}},
        // Equal aspects at another size fill the whole destination.
        FitCase{"EqualAspectsFill", 8, 6, 8, 6, 16, 12, 4, 3, {0, 0, 16, 12}},
        // A display aspect with a zero term counts as the image's own size.
        FitCase{"ZeroDisplayTermIsTheSize", 8, 6, 0, 0, 16, 12, 16, 12, {0, 0, 16, 12}}),
    [](const testing::TestParamInfo<FitCase>& test) { return std::string(test.param.name); });

}  // namespace

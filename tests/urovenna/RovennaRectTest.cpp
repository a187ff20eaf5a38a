// Rectangle-to-rectangle scaling: rows in storage order, each rectangle clipped to its own
// image, nothing written for empty, inverted or outside rectangles, and nothing outside the
// destination rectangle ever written.
#include <gtest/gtest.h>

#include <string>

#include "tests/urovenna/RovennaTestSupport.h"

namespace {

constexpr int32_t kSize = 8;

struct RectCase {
  const char* name;
  PixelRect source;
  PixelRect destination;
  bool writes;
  PixelRect written;              // destination pixels that change (stored rows)
  bool exact;                     // same size after clipping: a plain copy
  int32_t sourceLeft, sourceTop;  // for exact cases: stored pixel copied to written's corner
};

class RovennaRect : public testing::TestWithParam<RectCase> {
 protected:
  RealRovenna rovenna_;
};

// Both images top-down, so stored rows are picture rows.
TEST_P(RovennaRect, WritesOnlyTheClippedDestination) {
  const RectCase& c = GetParam();
  TestImage src(TestLayout::kBgrx, kSize, kSize, false);
  src.FillGradient();
  TestImage dst(TestLayout::kBgrx, kSize, kSize, false);

  const HRESULT r = ResizeMapDibWithRect(dst.descriptor, &c.destination, src.descriptor, &c.source);
  ASSERT_GE(r, 0);
  for (int32_t y = 0; y < kSize; ++y) {
    for (int32_t x = 0; x < kSize; ++x) {
      const bool inside = c.writes && x >= c.written.left && x < c.written.right && y >= c.written.top &&
                          y < c.written.bottom;
      ASSERT_EQ(IsSentinel(dst.Bgrx(x, y)), !inside) << x << "," << y;
      if (inside && c.exact) {
        EXPECT_EQ(dst.Bgrx(x, y),
                  src.Bgrx(c.sourceLeft + x - c.written.left, c.sourceTop + y - c.written.top));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, RovennaRect,
    testing::Values(
        RectCase{"SameSizeCropIsACopy", {2, 3, 6, 7}, {1, 0, 5, 4}, true, {1, 0, 5, 4}, true, 2, 3},
        RectCase{"QuarterScaledToWhole", {0, 0, 4, 4}, {0, 0, 8, 8}, true, {0, 0, 8, 8}, false, 0, 0},
        RectCase{"WholeScaledToQuarter", {0, 0, 8, 8}, {4, 4, 8, 8}, true, {4, 4, 8, 8}, false, 0, 0},
        RectCase{"SourceClippedAtTopLeft", {-2, -3, 4, 4}, {0, 0, 4, 4}, true, {0, 0, 4, 4}, true, 0, 0},
        RectCase{"SourceClippedAtBottomRight", {5, 5, 12, 9}, {0, 0, 3, 3}, true, {0, 0, 3, 3}, true, 5, 5},
        RectCase{"DestinationClipped", {0, 0, 4, 4}, {6, 6, 10, 10}, true, {6, 6, 8, 8}, false, 0, 0},
        RectCase{"EmptySource", {2, 2, 2, 6}, {0, 0, 8, 8}, false, {}, false, 0, 0},
        RectCase{"InvertedSource", {6, 6, 2, 2}, {0, 0, 8, 8}, false, {}, false, 0, 0},
        RectCase{"InvertedDestination", {0, 0, 8, 8}, {8, 0, 0, 8}, false, {}, false, 0, 0},
        RectCase{"SourceWhollyOutside", {10, 10, 12, 12}, {0, 0, 8, 8}, false, {}, false, 0, 0},
        RectCase{"DestinationWhollyOutside", {0, 0, 8, 8}, {-8, 0, 0, 8}, false, {}, false, 0, 0},
        RectCase{"ExtremeValues",
                 {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                 {0, 0, 8, 8},
                 true,
                 {0, 0, 8, 8},
                 true,
                 0,
                 0}),
    [](const testing::TestParamInfo<RectCase>& test) { return std::string(test.param.name); });

TEST(RovennaRectRows, RowsCountInStorageOrderAndFlipOnlyAcrossOrders) {
  RealRovenna rovenna;
  const PixelRect firstStoredRows{0, 0, kSize, 3};
  const PixelRect whole{0, 0, kSize, 3};
  TestImage src(TestLayout::kBgrx, kSize, kSize, /*bottomUp=*/true);
  src.FillGradient();

  // Same order: stored row k of the rectangle lands on stored row k.
  TestImage same(TestLayout::kBgrx, kSize, 3, /*bottomUp=*/true);
  ASSERT_GE(ResizeMapDibWithRect(same.descriptor, &whole, src.descriptor, &firstStoredRows), 0);
  for (int32_t k = 0; k < 3; ++k)
    EXPECT_EQ(0, std::memcmp(same.StoredRow(k), src.StoredRow(k), kSize * 4)) << k;

  // Across orders the rectangle stands the same way up: its last stored row comes first.
  TestImage flipped(TestLayout::kBgrx, kSize, 3, /*bottomUp=*/false);
  ASSERT_GE(ResizeMapDibWithRect(flipped.descriptor, &whole, src.descriptor, &firstStoredRows), 0);
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(0, std::memcmp(flipped.StoredRow(k), src.StoredRow(2 - k), kSize * 4)) << k;
  }
}

struct LayoutCropCase {
  const char* name;
  TestLayout layout;
  PixelRect source;
};

class RovennaRectLayouts : public testing::TestWithParam<LayoutCropCase> {
 protected:
  RealRovenna rovenna_;
};

// Crops that start inside a 4:2:2 pair or inside a padded 24-bit row convert exactly.
TEST_P(RovennaRectLayouts, SameSizeCropConvertsExactly) {
  const LayoutCropCase& c = GetParam();
  TestImage src(c.layout, 6, 5, false);
  src.FillGradient();
  const int32_t w = c.source.right - c.source.left;
  const int32_t h = c.source.bottom - c.source.top;
  TestImage dst(TestLayout::kBgrx, w, h, false);
  const PixelRect whole{0, 0, w, h};
  ASSERT_GE(ResizeMapDibWithRect(dst.descriptor, &whole, src.descriptor, &c.source), 0);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      EXPECT_EQ(dst.Bgrx(x, y), ExpectedGradientPixel(c.layout, c.source.left + x, c.source.top + y))
          << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, RovennaRectLayouts,
    testing::Values(LayoutCropCase{"YuyvEvenLeft", TestLayout::kYuyv, {2, 1, 6, 4}},
                    LayoutCropCase{"YuyvOddLeft", TestLayout::kYuyv, {1, 0, 4, 3}},
                    LayoutCropCase{"YuyvOddRightEdge", TestLayout::kYuyv, {3, 2, 6, 5}},
                    LayoutCropCase{"Bgr24Padded", TestLayout::kBgr24Padded, {1, 1, 6, 5}},
                    LayoutCropCase{"Bgr24Tight", TestLayout::kBgr24Tight, {0, 2, 5, 5}}),
    [](const testing::TestParamInfo<LayoutCropCase>& test) { return std::string(test.param.name); });

TEST(RovennaRectLayoutsScaled, OddLeftYuyvCropScalesFromTheRightPixel) {
  RealRovenna rovenna;
  TestImage src(TestLayout::kYuyv, 6, 4, false);
  src.FillGradient();
  TestImage dst(TestLayout::kBgrx, 4, 4, false);
  const PixelRect from{1, 1, 3, 3};
  const PixelRect to{0, 0, 4, 4};
  ASSERT_GE(ResizeMapDibWithRect(dst.descriptor, &to, src.descriptor, &from), 0);
  // Each corner of a 2x enlargement is the corner pixel of the crop itself.
  EXPECT_TRUE(NearPixel(dst.Bgrx(0, 0), ExpectedGradientPixel(TestLayout::kYuyv, 1, 1)))
      << std::hex << dst.Bgrx(0, 0);
  EXPECT_TRUE(NearPixel(dst.Bgrx(3, 3), ExpectedGradientPixel(TestLayout::kYuyv, 2, 2)))
      << std::hex << dst.Bgrx(3, 3);
}

}  // namespace

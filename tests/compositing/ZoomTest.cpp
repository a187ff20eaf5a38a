/*
 * Runs compositor frames with a zoom rectangle in force and checks which picture operations come
 * out and with what rectangles. A test prepares the pictures, calls Zoom, then Frame, and last
 * reads the recorded calls. The zoom is expressed on a 320 x 240 frame, so it is scaled to
 * whichever picture gets cropped: the input itself when the aspects are close, a canvas holding
 * the fitted input when they are not, or an effect's result. Bottom-up rows mirror the crop's top
 * and bottom edges. The last tests check SetZoom and the arithmetic without running a frame.
 */
#include "compositing/ZoomArithmetic.h"
#include "tests/compositing/CompositorTestSupport.h"

namespace {

// Either tag equal to kBottomUpTag is enough to mirror the crop, so the cases set one at a time.
struct DirectCase {
  const char* name;
  uint32_t rowOrderTag;
  uint32_t formatTag;
  PixelRect crop;
};

class DirectBranchTest : public CompositorTest, public ::testing::WithParamInterface<DirectCase> {};

}  // namespace

TEST_P(DirectBranchTest, CropsTheInputItself) {
  const DirectCase& c = GetParam();
  input.pixelHeader.rowOrderTag = c.rowOrderTag;
  input.imageDescriptor->formatTag = c.formatTag;
  // The input is twice the zoom's frame each way, so the quarter becomes columns 0 to 320 and rows
  // 0 to 240. On 480 bottom-up rows the edges turn into 480 - 240 = 240 and 480 - 0 = 480.
  Zoom({0, 0, 160, 120});  // the top-left quarter of the picture
  Frame();
  const auto maps = rovenna.Calls("map");
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(Name(maps[0].source), "input");
  EXPECT_EQ(Name(maps[0].destination), "output");
  EXPECT_EQ(maps[0].destinationRect, (PixelRect{0, 0, 320, 240}));
  EXPECT_EQ(maps[0].sourceRect, c.crop);
  // A copy would mean that a canvas had been built first.
  EXPECT_TRUE(rovenna.Calls("copy").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Zoom, DirectBranchTest,
    ::testing::Values(
        DirectCase{"BottomUpRowsAreMirrored", kBottomUpTag, kDefaultFormatTag, {0, 240, 320, 480}},
        DirectCase{"TopDownRowsAreTakenDirectly", 0, kDefaultFormatTag, {0, 0, 320, 240}},
        DirectCase{"BottomUpFormatTagMirrors", 0, kBottomUpTag, {0, 240, 320, 480}}),
    [](const auto& test) { return test.param.name; });

TEST_F(CompositorTest, DirectBranchScalesBySinglePrecisionFactorsAndTruncates) {
  // 656 / 320 is 2.0499999523 in single precision: 40 and 280 land just below 82 and 574.
  EXPECT_EQ(input.Resize(656, 480), 1);
  Zoom({40, 30, 280, 210});
  Frame();
  const auto maps = rovenna.Calls("map");
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(Name(maps[0].source), "input");
  // The rows scale by 2 to 60 and 420, which mirror onto themselves on 480 rows, so only the
  // column truncation decides this result.
  EXPECT_EQ(maps[0].sourceRect, (PixelRect{81, 60, 573, 420}));
}

namespace {

struct CanvasCase {
  const char* name;
  uint32_t rowOrderTag;
  PixelRect crop;
};

class CanvasBranchTest : public CompositorTest, public ::testing::WithParamInterface<CanvasCase> {};

}  // namespace

TEST_P(CanvasBranchTest, FitsTheInputOnAGrownCanvasAndCropsThat) {
  const CanvasCase& c = GetParam();
  input.pixelHeader.rowOrderTag = c.rowOrderTag;
  input.imageDescriptor->displayWidth = 16;  // 16:9 against the output's 4:3
  input.imageDescriptor->displayHeight = 9;
  // The canvas grows until the 240 x 180 zoom covers as much of it as the output holds: 320 x 320
  // / 240 = 426.67, cut to 426, by 240 x 240 / 180 = 320.
  Zoom({40, 30, 280, 210});
  Frame();

  // No write stage follows: the result goes to the output, the canvas is scratch.
  ASSERT_EQ(Writes(), (std::vector<std::string>{"copy>scratch", "map>output"}));
  const RovennaCall copy = rovenna.Calls("copy")[0];
  EXPECT_EQ(Name(copy.source), "input");
  EXPECT_EQ(copy.destinationImage.width, 426);
  EXPECT_EQ(copy.destinationImage.height, 320);
  EXPECT_EQ(copy.destination->rowOrderTag, c.rowOrderTag);
  const RovennaCall map = rovenna.Calls("map")[0];
  EXPECT_EQ(Name(map.source), "scratch");
  EXPECT_EQ(map.sourceImage.width, 426);
  EXPECT_EQ(map.destinationRect, (PixelRect{0, 0, 320, 240}));
  // Columns scale by 426 / 320, so 40 and 280 give 53.25 and 372.75, cut to 53 and 372. The row
  // factor is 4/3 in single precision, a little too large: top-down edges stay at 40 and 280,
  // while mirrored ones fall just short of them and lose a row.
  EXPECT_EQ(map.sourceRect, c.crop);

  // The canvas goes back to the output size and keeps its memory (and the input's row order).
  EXPECT_EQ(compositor.scratch.imageDescriptor->width, 320);
  EXPECT_EQ(compositor.scratch.imageDescriptor->height, 240);
  // The canvas took 545280 bytes and the output size needs 307200. Giving the larger block back
  // would force an allocation on the next frame.
  EXPECT_GE(compositor.scratch.capacity, 426u * 320u * 4u);
  EXPECT_EQ(compositor.scratch.pixelHeader.rowOrderTag, c.rowOrderTag);
  uint8_t* memory = compositor.scratch.pixelHeader.pixels;
  Frame();
  EXPECT_EQ(compositor.scratch.pixelHeader.pixels, memory) << "a steady stream allocates nothing";
}

INSTANTIATE_TEST_SUITE_P(Zoom, CanvasBranchTest,
                         ::testing::Values(CanvasCase{"Mirrored", kBottomUpTag, {53, 39, 372, 279}},
                                           CanvasCase{"TopDown", 0, {53, 40, 372, 280}}),
                         [](const auto& test) { return test.param.name; });

// The focus stage still follows and writes the output, so the two pictures swap the roles they
// have without face tracking: the canvas occupies the output and the zoomed picture waits in
// scratch.
TEST_F(CompositorTest, WithZoomAndFaceTheCanvasIsTheOutputAndTheZoomLandsInScratch) {
  input.imageDescriptor->displayWidth = 352;
  input.imageDescriptor->displayHeight = 288;
  compositor.SetFaceTracking(1);
  Zoom({40, 30, 280, 210});
  Frame();
  EXPECT_EQ(Writes(), (std::vector<std::string>{"copy>output", "map>scratch", "focus>output"}));
}

namespace {

struct AspectCase {
  int32_t displayWidth;
  int32_t displayHeight;
  bool canvas;
};

class BranchChoiceTest : public CompositorTest, public ::testing::WithParamInterface<AspectCase> {};

}  // namespace

// The output's aspect is 1.333. 656:480 is 0.033 away and keeps the direct crop, while 352:288 is
// 0.111 away and 16:9 is 0.444 away, so both need the canvas.
TEST_P(BranchChoiceTest, AspectsThatDifferByMoreThanFiveHundredthsUseTheCanvas) {
  input.imageDescriptor->displayWidth = GetParam().displayWidth;
  input.imageDescriptor->displayHeight = GetParam().displayHeight;
  Zoom({0, 0, 160, 120});
  Frame();
  EXPECT_EQ(rovenna.Calls("copy").size(), GetParam().canvas ? 1u : 0u);
  ASSERT_EQ(rovenna.Calls("map").size(), 1u);
  EXPECT_EQ(Name(rovenna.Calls("map")[0].source), GetParam().canvas ? "scratch" : "input");
}

INSTANTIATE_TEST_SUITE_P(Zoom, BranchChoiceTest,
                         ::testing::Values(AspectCase{656, 480, false}, AspectCase{640, 480, false},
                                           AspectCase{352, 288, true}, AspectCase{16, 9, true}));

TEST_F(CompositorTest, ZoomCropAfterTheEffectScalesByTheOutputAndMirrorsBottomUpRows) {
  EXPECT_EQ(output.Resize(640, 480), 1);
  SelectAndEnable(0);
  Zoom({0, 0, 160, 120});
  Frame();
  ASSERT_EQ(rovenna.Calls("map").size(), 1u);
  EXPECT_EQ(rovenna.Calls("map")[0].sourceRect, (PixelRect{0, 240, 320, 480}));
  EXPECT_EQ(rovenna.Calls("map")[0].destinationRect, (PixelRect{0, 0, 640, 480}));

  // A top-down effect result on a top-down input is cropped directly.
  input.pixelHeader.rowOrderTag = 0;
  compositor.scratch.pixelHeader.rowOrderTag = 0;
  // The call at index 0 belongs to this new frame, since the record covers the latest frame alone.
  Frame();
  EXPECT_EQ(rovenna.Calls("map")[0].sourceRect, (PixelRect{0, 0, 320, 240}));
  // The input's format tag alone marks the rows as bottom-up.
  input.imageDescriptor->formatTag = kBottomUpTag;
  Frame();
  EXPECT_EQ(rovenna.Calls("map")[0].sourceRect, (PixelRect{0, 240, 320, 480}));
}

TEST_F(CompositorTest, SizedEffectZoomCropIsAlwaysMirrored) {
  SelectAndEnable(kEffectChoosesInputSize);
  Zoom({0, 0, 160, 120});
  input.pixelHeader.rowOrderTag = 0;
  Frame();
  // Cleared after the first frame, so the second one starts with both row order tags at zero and
  // is mirrored all the same: at factor 1, rows 0 to 120 become 240 - 120 = 120 to 240.
  compositor.scratch.pixelHeader.rowOrderTag = 0;
  Frame();
  ASSERT_EQ(rovenna.Calls("map").size(), 1u);
  EXPECT_EQ(rovenna.Calls("map")[0].sourceRect, (PixelRect{0, 120, 160, 240}));
}

TEST_F(CompositorTest, SetZoomActiveOnlyWhenTheWidthIsNotFull) {
  struct Case {
    ZoomRect rect;
    int32_t active;
  };
  // What counts is right minus left against 320, not where the edges lie: -10 to 310 is a full
  // width and leaves the zoom off, 0 to 321 is not and turns it on. The rectangle is stored either
  // way.
  for (const Case& c : {Case{{0, 30, 320, 210}, 0}, Case{{40, 30, 280, 210}, 1}, Case{{-10, 0, 310, 240}, 0},
                        Case{{0, 0, 321, 240}, 1}, Case{{0, 0, 320, 240}, 0}}) {
    EXPECT_EQ(compositor.SetZoom(&c.rect), 0);
    EXPECT_EQ(compositor.zoomActive.load(), c.active) << c.rect.left << "," << c.rect.right;
    EXPECT_EQ(compositor.zoom.top, c.rect.top);
  }
}

TEST_F(CompositorTest, SetZoomRefusesEmptyOrOutsideRectanglesAndKeepsTheZoomInForce) {
  Zoom({40, 30, 280, 210});
  // The INT32_MIN to INT32_MAX case has a width of 4294967295, which a 32-bit subtraction cannot
  // hold.
  for (const ZoomRect& bad : {ZoomRect{10, 0, 10, 240}, ZoomRect{0, 50, 160, 50}, ZoomRect{300, 0, 20, 240},
                              ZoomRect{0, 240, 160, 0}, ZoomRect{INT32_MIN, 0, INT32_MAX, 240},
                              // Wholly outside the frame: nothing of the picture to show.
                              ZoomRect{320, 0, 400, 240}, ZoomRect{-100, 0, 0, 240},
                              ZoomRect{0, 240, 160, 300}, ZoomRect{0, -60, 160, 0}}) {
    EXPECT_EQ(compositor.SetZoom(&bad), E_FAIL);
    EXPECT_EQ(compositor.zoom.left, 40);
    EXPECT_EQ(compositor.zoom.bottom, 210);
    EXPECT_EQ(compositor.zoomActive.load(), 1);
  }
  EXPECT_EQ(compositor.SetZoom(nullptr), E_FAIL);
  EXPECT_EQ(compositor.zoom.right, 280);
  // The full width turns the zoom off whatever its height, an empty one included.
  const ZoomRect off{0, 50, 320, 50};
  EXPECT_EQ(compositor.SetZoom(&off), 0);
  EXPECT_EQ(compositor.zoomActive.load(), 0);
}

TEST(ZoomArithmeticTest, ProductsAreFormedInDoubleAndTruncated) {
  // 210 x 1.3333334f is 280.000007 in double: mirrored on 320 rows it truncates to 39, where
  // single precision would round to 40.
  const PixelRect crop = ZoomCropRect({40, 30, 280, 210}, 426 / 320.0f, 320 / 240.0f, 320, true);
  EXPECT_EQ(crop, (PixelRect{53, 39, 372, 279}));
  const ZoomCanvas canvas = ZoomCanvasSize({40, 30, 280, 210}, 320, 240);
  EXPECT_EQ(canvas.width, 426);
  EXPECT_EQ(canvas.height, 320);
  // Far beyond the int32 range, the rectangle is limited rather than wrapped.
  const PixelRect far = ZoomCropRect({INT32_MAX - 1, 0, INT32_MAX, 240}, 4.0f, 1.0f, 240, false);
  EXPECT_EQ(far.left, INT32_MAX);
  EXPECT_EQ(TruncateToInt32(-2.9), -2);
}

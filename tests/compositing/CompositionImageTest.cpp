// The compositor with the real image transfer: the pictures that come out, not the calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compositing/EffectCompositor.h"
#include "compositing/FittedCopy.h"
#include "platform/ComponentTable.h"
#include "platform/uRovenna.h"

namespace {

// Members are in the order in which a pixel's bytes are stored, so p[0], p[1] and p[2] compare
// straight against b, g and r. There is no alpha member: painting sets the fourth byte to 255, and
// the check leaves it out.
struct Colour {
  uint8_t b, g, r;
};
constexpr Colour kRed{0, 0, 255}, kGreen{0, 255, 0}, kBlue{255, 0, 0}, kWhite{255, 255, 255};

// Paints the four quadrants of a bottom-up picture: top-left red, top-right green, bottom-left
// blue, bottom-right white.
void PaintQuadrants(FrameBuffer& frame) {
  // Rows are walked in stored order and turned into picture rows to choose the colour. In the
  // 480-row input, stored row 0 is picture row 479, so the buffer begins with blue and white, not
  // with red.
  const int32_t w = frame.pixelHeader.width, h = frame.pixelHeader.height;
  for (int32_t stored = 0; stored < h; ++stored) {
    const int32_t pictureRow = h - 1 - stored;
    for (int32_t x = 0; x < w; ++x) {
      const bool top = pictureRow < h / 2, left = x < w / 2;
      const Colour c = top ? (left ? kRed : kGreen) : (left ? kBlue : kWhite);
      uint8_t* p = frame.pixelHeader.pixels + static_cast<size_t>(stored) * frame.pixelHeader.stride + x * 4;
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
      p[3] = 255;
    }
  }
}

// Takes coordinates counted from the top of the picture and flips the row to find the stored one:
// in the 240-row output, picture row 30 is stored row 209.
bool IsColour(const FrameBuffer& frame, int32_t x, int32_t pictureRow, Colour c) {
  const int32_t stored = frame.pixelHeader.height - 1 - pictureRow;
  const uint8_t* p =
      frame.pixelHeader.pixels + static_cast<size_t>(stored) * frame.pixelHeader.stride + x * 4;
  // Scaling may lose a step of rounding; the quadrants differ by far more.
  auto near = [](uint8_t a, uint8_t b) { return (a > b ? a - b : b - a) <= 2; };
  return near(p[0], c.b) && near(p[1], c.g) && near(p[2], c.r);
}

// A host effect that passes its input through unchanged at the output's size.
class PassThroughEffect : public EffectObject {
 public:
  int32_t flags = 0;
  int32_t GetFlags() override { return flags; }
  int32_t NegotiateFormat(EffectFormatRequest* request) override {
    request->inputWidth = request->outputWidth;
    request->inputHeight = request->outputHeight;
    return 0;
  }
  // The copy also scales when the two images differ in size, which lets the same effect serve a
  // 160 x 120 input and a 320 x 240 output.
  int32_t Process(int32_t, int32_t*, EffectFrameSet* set) override {
    return Succeeded(RovennaCopyImage(*set->outputList[0], *set->inputImage, 1)) ? 1 : 0;
  }
};

class CompositionImageTest : public ::testing::Test {
 protected:
  // The constructor body runs before SetUp, so the real transfer is in place by the time the
  // buffers get their size.
  CompositionImageTest() { InstallRealRovenna(); }
  ~CompositionImageTest() override { Component<RovennaApi>::Install(nullptr); }
  void SetUp() override {
    // A failed Init ends SetUp here and the test body is not run, so no frame goes through a
    // compositor that never started.
    ASSERT_EQ(compositor.Init(), 1);
    EXPECT_EQ(input.Resize(640, 480), 1);
    PaintQuadrants(input);
    // Half the input in each direction and the same 4:3 shape, so each painted quadrant comes out
    // as exactly 160 x 120 with no borders.
    EXPECT_EQ(output.Resize(320, 240), 1);
  }
  void Frame() { compositor.ProcessFrame(&input, &output, &flags); }

  EffectCompositor compositor;
  FrameBuffer input, output;
  PassThroughEffect effect;
  int32_t flags = 0;
};

}  // namespace

TEST_F(CompositionImageTest, PlainFrameIsTheWholePictureScaled) {
  // The four points lie 40 columns and 30 rows in from the corners, well away from the seams where
  // scaling mixes neighbouring quadrants.
  Frame();
  EXPECT_TRUE(IsColour(output, 40, 30, kRed));
  EXPECT_TRUE(IsColour(output, 280, 30, kGreen));
  EXPECT_TRUE(IsColour(output, 40, 210, kBlue));
  EXPECT_TRUE(IsColour(output, 280, 210, kWhite));
}

TEST_F(CompositionImageTest, ZoomOnTheTopLeftQuarterShowsOnlyIt) {
  // 160 x 120 is the top-left quarter of the 320 x 240 output. The zoom is set once and stays in
  // force for all the cases below.
  const ZoomRect quarter{0, 0, 160, 120};
  EXPECT_EQ(compositor.SetZoom(&quarter), 0);
  struct Case {
    const char* path;
    int32_t effectFlags;
    bool withEffect;
  };
  for (const Case& c :
       {Case{"no effect", 0, false}, Case{"zoom before effect", kEffectZoomFirst, true},
        Case{"zoom after effect", 0, true}, Case{"sized, zoom after", kEffectChoosesInputSize, true},
        Case{"sized, zoom first", kEffectChoosesInputSize | kEffectZoomFirst, true}}) {
    effect.flags = c.effectFlags;
    compositor.SelectEffect(c.withEffect ? &effect : nullptr);
    compositor.EnableEffect(c.withEffect ? 1 : 0);
    // The cases share one output, so the last case's red must go first. A frame that wrote nothing
    // would leave black, which fails the check.
    std::memset(output.pixelHeader.pixels, 0, output.capacity);
    Frame();
    // The points lie 5 pixels inside the edges and at the centre. Unzoomed, (314, 5) would be
    // green and (160, 120) white, so a lost zoom shows at once.
    for (int32_t y : {5, 120, 234}) {
      for (int32_t x : {5, 160, 314})
        EXPECT_TRUE(IsColour(output, x, y, kRed)) << c.path << " at " << x << "," << y;
    }
  }
}

// A fitted copy into a buffer that holds an earlier frame leaves nothing of it: the bars
// around a picture of another shape are black and the picture covers the rest, whatever the
// geometry (the bars found here must be exactly the ones the image transfer leaves).
TEST_F(CompositionImageTest, AFittedCopyLeavesNothingOfTheEarlierFrame) {
  struct Case {
    int32_t srcW, srcH, srcDisplayW, srcDisplayH, dstW, dstH;
  };
  const Case cases[] = {{16, 9, 16, 9, 16, 16},         {9, 16, 9, 16, 16, 16},
                        {8, 8, 16, 9, 16, 12},          {656, 480, 656, 480, 320, 240},
                        {320, 180, 320, 180, 321, 241}, {5, 7, 5, 7, 7, 5},
                        {1, 100, 1, 100, 40, 30},       {8, 6, 0, 0, 16, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.srcW) + "x" + std::to_string(c.srcH) + " into " + std::to_string(c.dstW) +
                 "x" + std::to_string(c.dstH));
    FrameBuffer picture;
    ASSERT_EQ(picture.ResizeWithDisplay(c.srcW, c.srcH, c.srcDisplayW, c.srcDisplayH), 1);
    std::memset(picture.pixelHeader.pixels, 0xFF, picture.capacity);
    FrameBuffer earlier;
    ASSERT_EQ(earlier.Resize(c.dstW, c.dstH), 1);
    std::memset(earlier.pixelHeader.pixels, 0x5A, earlier.capacity);
    CopyFitted(earlier, *picture.imageDescriptor);
    // The picture's edge may fall a pixel either way as the transfer rounds it; away from it,
    // the picture inside and black outside.
    const PixelRect area = FittedArea(*earlier.imageDescriptor, *picture.imageDescriptor);
    for (int32_t row = 0; row < c.dstH; ++row) {
      for (int32_t x = 0; x < c.dstW; ++x) {
        const uint8_t* p =
            earlier.pixelHeader.pixels + static_cast<size_t>(row) * earlier.pixelHeader.stride + x * 4;
        ASSERT_TRUE(p[1] == 0xFF || p[1] == 0x00)
            << "stored row " << row << " x " << x << " kept the earlier frame";
        const bool inside = x > area.left && x + 1 < area.right && row > area.top && row + 1 < area.bottom;
        const bool outside = x + 1 < area.left || x > area.right || row + 1 < area.top || row > area.bottom;
        if (inside) {
          ASSERT_EQ(p[1], 0xFF) << "stored row " << row << " x " << x;
        }
        if (outside) {
          ASSERT_EQ(p[1], 0x00) << "stored row " << row << " x " << x;
        }
      }
    }
  }
}

TEST_F(CompositionImageTest, AZoomReachingBeyondTheFrameShowsItsPartInsideStretched) {
  const ZoomRect beyond{-80, 0, 160, 240};
  ASSERT_EQ(compositor.SetZoom(&beyond), 0);
  Frame();
  EXPECT_TRUE(IsColour(output, 40, 30, kRed));
  EXPECT_TRUE(IsColour(output, 280, 30, kRed));
  EXPECT_TRUE(IsColour(output, 40, 210, kBlue));
  EXPECT_TRUE(IsColour(output, 280, 210, kBlue));
}

TEST_F(CompositionImageTest, ToneBrightensTheFrame) {
  const int32_t brighter = 75, neutral = 50;
  EXPECT_EQ(compositor.SetTone(&brighter, &neutral), 0);
  Frame();
  // Picture row 210 is stored row 239 - 210 = 29, and column 40 puts the pixel in the blue
  // quadrant.
  const uint8_t* p =
      output.pixelHeader.pixels + static_cast<size_t>(239 - 210) * output.pixelHeader.stride + 40 * 4;
  // Greater than 254 leaves only 255: blue was already full and must saturate, not wrap round to a
  // small value.
  EXPECT_GT(p[0], kBlue.b - 1);
  EXPECT_GT(p[1], 0) << "blue's green channel lifted by the brightness";
}

TEST_F(CompositionImageTest, ASizedEffectThatZoomsFirstGetsTheZoomedFrameAtItsSize) {
  // The effect takes its input at 160 x 120: the zoomed quarter, at the output's aspect.
  class SizedEffect : public PassThroughEffect {
   public:
    int32_t NegotiateFormat(EffectFormatRequest* request) override {
      aspect = request->aspect;
      request->inputWidth = 160;
      request->inputHeight = 120;
      return 0;
    }
    int32_t Process(int32_t reserved, int32_t* redraw, EffectFrameSet* set) override {
      inputWidth = set->inputImage->width;
      // These are the bytes of the first stored pixel, which is the picture's bottom-left corner.
      // Unzoomed it would be blue, so a red one proves that the zoom ran before the effect.
      topLeftRed =
          set->inputImage->pixelHeader->pixels[2] > 200 && set->inputImage->pixelHeader->pixels[1] < 50;
      return PassThroughEffect::Process(reserved, redraw, set);
    }
    double aspect = 0;
    int32_t inputWidth = 0;
    bool topLeftRed = false;
  } sized;
  sized.flags = kEffectChoosesInputSize | kEffectZoomFirst;
  const ZoomRect quarter{0, 0, 160, 120};
  EXPECT_EQ(compositor.SetZoom(&quarter), 0);
  compositor.SelectEffect(&sized);
  compositor.EnableEffect(1);
  for (int frame = 0; frame < 2; ++frame) {  // the second on the buffers the first left
    std::memset(output.pixelHeader.pixels, 0, output.capacity);
    Frame();
    EXPECT_EQ(sized.inputWidth, 160);
    EXPECT_DOUBLE_EQ(sized.aspect, 320.0 / 240.0);
    EXPECT_TRUE(sized.topLeftRed);
    // Would be 160 if the size the effect chose for its input had been left on the output.
    EXPECT_EQ(output.imageDescriptor->width, 320);
    for (int32_t y : {5, 120, 234}) {
      for (int32_t x : {5, 160, 314}) EXPECT_TRUE(IsColour(output, x, y, kRed)) << x << "," << y;
    }
  }
}

TEST_F(CompositionImageTest, AnInputSizeOutOfTheFrameLimitsIsRefusedWithNothingAllocated) {
  // An effect may ask for any input size; one no frame may have would otherwise take up to
  // 4 GiB a buffer. The frame is not composed, the output keeps its size, the camera its last frame.
  class AskingEffect : public PassThroughEffect {
   public:
    int32_t NegotiateFormat(EffectFormatRequest* request) override {
      request->inputWidth = width;
      request->inputHeight = height;
      return 0;
    }
    int32_t width = 0, height = 0;
  } asking;
  asking.flags = kEffectChoosesInputSize;
  compositor.SelectEffect(&asking);
  compositor.EnableEffect(1);
  struct Case {
    int32_t width, height;
  };
  // Each case breaks a size in its own way. 16385 x 16 needs only about 1 MiB, less than the
  // camera's frame, so a check on bytes alone would let it through, while 16384 x 16384 would take
  // 1 GiB.
  for (const Case& c :
       {Case{16385, 16}, Case{16384, 16384}, Case{9000, 9000}, Case{0, 0}, Case{-320, 240}, Case{320, 0}}) {
    asking.width = c.width;
    asking.height = c.height;
    // Starts as the opposite of what is expected, here and in the last frame below, so a
    // ProcessFrame that never wrote it would fail the test.
    bool composed = true;
    compositor.ProcessFrame(&input, &output, &flags, &composed);
    EXPECT_FALSE(composed) << c.width << "x" << c.height;
    EXPECT_EQ(output.pixelHeader.width, 320) << c.width << "x" << c.height;
    // The bound is the camera frame's own 1,228,800 bytes: room for the usual buffers, but not for
    // the 324,000,000 bytes of 9000 x 9000.
    EXPECT_LE(output.capacity, 640u * 480 * 4) << c.width << "x" << c.height;
    EXPECT_LE(compositor.scratch.capacity, 640u * 480 * 4) << c.width << "x" << c.height;
  }
  // A size within the limits is taken.
  asking.width = 160;
  asking.height = 120;
  bool composed = false;
  compositor.ProcessFrame(&input, &output, &flags, &composed);
  EXPECT_TRUE(composed);
}

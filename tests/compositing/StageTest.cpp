/*
 * Runs the tone, auto-enhance and face-focus stages one at a time, without a compositor. Each
 * constructor reports through a status pointer, which the tests preset to E_FAIL so that S_OK
 * proves it was written. Apply then answers 1 when the stage did its work and 0 when it did not, a
 * null argument included. Tone and face focus read the input image of a frame set and write the
 * first image of its output list, while the enhancer is given a single image.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compositing/AutoEnhancer.h"
#include "compositing/FaceFocusFilter.h"
#include "compositing/FrameBuffer.h"
#include "compositing/ToneAdjuster.h"
#include "imaging/AutoEnhance.h"
#include "tests/fakes/RecordingRovenna.h"

namespace {

// Settings go in unsigned and come out as an offset from 50 and a factor of offset / 50, so 51
// gives 1 and 0.02. The result is 1 as soon as either offset is not 0.
struct ToneCase {
  uint32_t brightness, contrast;
  int32_t brightnessOffset, contrastOffset;
  double brightnessValue, contrastValue;
  int32_t result;
};

class ToneSetTest : public ::testing::TestWithParam<ToneCase> {};

}  // namespace

TEST_P(ToneSetTest, ClampsAsUnsignedAndKeepsOffsetsAndFactors) {
  const ToneCase& c = GetParam();
  int32_t status = E_FAIL;
  ToneAdjuster tone(&status);
  ASSERT_EQ(status, S_OK);
  EXPECT_EQ(tone.Set(c.brightness, c.contrast), c.result);
  EXPECT_EQ(tone.brightnessOffset, c.brightnessOffset);
  EXPECT_EQ(tone.contrastOffset, c.contrastOffset);
  EXPECT_DOUBLE_EQ(tone.brightness, c.brightnessValue);
  EXPECT_DOUBLE_EQ(tone.contrast, c.contrastValue);
}

// Settings are limited to 1..99, so 0 and 100 give the same as 1 and 99. A -5 arrives as
// 4294967291 and ends at the upper limit: 99 - 50 = 49, and 49 / 50 = 0.98.
INSTANTIATE_TEST_SUITE_P(Settings, ToneSetTest,
                         ::testing::Values(ToneCase{50, 50, 0, 0, 0.0, 0.0, 0},
                                           ToneCase{51, 50, 1, 0, 0.02, 0.0, 1},
                                           ToneCase{0, 100, -49, 49, -0.98, 0.98, 1},
                                           ToneCase{static_cast<uint32_t>(-5), 50, 49, 0, 0.98, 0.0, 1},
                                           ToneCase{1, 99, -49, 49, -0.98, 0.98, 1},
                                           ToneCase{50, 49, 0, -1, 0.0, -0.02, 1}));

namespace {

// Two 4-byte-per-pixel images of one size; the input filled with `value`.
struct ImagePair {
  FrameBuffer in, out;
  // The frame set points at this array and at the buffers' descriptors, so a copied ImagePair
  // would still refer to the original.
  ImageDescriptor* outputs[1];
  EffectFrameSet set{};
  ImagePair(int32_t w, int32_t h, uint8_t value) : in(w, h), out(w, h) {
    std::memset(in.pixelHeader.pixels, value, in.capacity);
    // A value unlike the input's, so that an output nobody wrote to can be recognised.
    std::memset(out.pixelHeader.pixels, 0xEE, out.capacity);
    outputs[0] = out.imageDescriptor;
    set.inputImage = in.imageDescriptor;
    set.outputList = outputs;
  }
};

}  // namespace

TEST(ToneAdjusterTest, NeutralValuesWriteNothingEvenWhenAppliedDirectly) {
  int32_t status = E_FAIL;
  ToneAdjuster tone(&status);
  ImagePair images(8, 4, 100);
  // Set has not been called, so the tone is still neutral and Apply answers 0 without touching the
  // output.
  EXPECT_EQ(tone.Apply(&images.set), 0);
  EXPECT_EQ(images.out.pixelHeader.pixels[0], 0xEE);
  EXPECT_EQ(tone.Apply(nullptr), 0);
}

TEST(ToneAdjusterTest, AppliesTheSettingsFromInputToOutput) {
  int32_t status = E_FAIL;
  ToneAdjuster tone(&status);
  // 25 above neutral, a brightness factor of 0.5, with the contrast left neutral.
  tone.Set(75, 50);
  ImagePair images(9, 3, 100);
  EXPECT_EQ(tone.Apply(&images.set), 1);
  EXPECT_GT(images.out.pixelHeader.pixels[0], 100);
  EXPECT_EQ(images.in.pixelHeader.pixels[0], 100);
}

TEST(ToneAdjusterTest, RefusesAnOutputSmallerThanTheInput) {
  int32_t status = E_FAIL;
  ToneAdjuster tone(&status);
  tone.Set(75, 50);
  ImagePair images(16, 8, 100);
  EXPECT_EQ(images.out.Resize(16, 4), 1);  // half the rows: writing the input's rows would overrun it
  EXPECT_EQ(tone.Apply(&images.set), 0);
  // The 8 rows match this time, but the stride is 32 against the input's 64, and the stage
  // requires both to agree.
  EXPECT_EQ(images.out.Resize(8, 8), 1);  // another stride
  EXPECT_EQ(tone.Apply(&images.set), 0);
}

TEST(AutoEnhancerTest, AsksForAFreshAnalysisBeforeEveryFrame) {
  int32_t status = E_FAIL;
  AutoEnhancer enhancer(&status);
  ASSERT_EQ(status, S_OK);
  EXPECT_EQ(enhancer.engine->format, 4);
  EXPECT_EQ(enhancer.engine->mode, 2);

  FrameBuffer dark(32, 16), bright(32, 16);
  // Dark bytes lie in 20..59 and bright ones in 150..239. The ranges do not overlap, so levels
  // left over from the dark frame can be told from new ones.
  for (uint32_t i = 0; i < dark.capacity; ++i) {
    dark.pixelHeader.pixels[i] = static_cast<uint8_t>(20 + i % 40);
    bright.pixelHeader.pixels[i] = static_cast<uint8_t>(150 + i % 90);
  }
  EXPECT_EQ(enhancer.Apply(dark.imageDescriptor), 1);
  // Saved now because the analysis of the second frame overwrites it.
  const int32_t darkLevels = enhancer.engine->a;
  enhancer.engine->reanalyse = 0;  // as if the engine had settled
  EXPECT_EQ(enhancer.Apply(bright.imageDescriptor), 1);
  // Apply itself must have raised the flag again, since it was set to 0 just before.
  EXPECT_EQ(enhancer.engine->reanalyse, 1);
  EXPECT_NE(enhancer.engine->a, darkLevels) << "the bright frame was analysed afresh";
  EXPECT_EQ(enhancer.Apply(nullptr), 0);
}

TEST(FaceFocusFilterTest, PassesTheInputLayoutAndReportsTheRenderersAnswer) {
  RecordingRovenna fakes;
  int32_t status = E_FAIL;
  FaceFocusFilter filter(&status);
  EXPECT_EQ(status, S_OK);
  ImagePair images(10, 6, 1);
  EXPECT_EQ(filter.Apply(&images.set), 1);
  ASSERT_EQ(fakes.calls.size(), 1u);
  EXPECT_EQ(fakes.calls[0].sourcePixels, images.in.pixelHeader.pixels);
  EXPECT_EQ(fakes.calls[0].destinationPixels, images.out.pixelHeader.pixels);
  EXPECT_EQ(fakes.calls[0].width, 10);
  EXPECT_EQ(fakes.calls[0].height, 6);
  // Ten pixels of four bytes, taken from the input's own header.
  EXPECT_EQ(fakes.calls[0].stride, 40);
  // The renderer's 0 is passed on as the result of Apply.
  fakes.focusResult = 0;
  EXPECT_EQ(filter.Apply(&images.set), 0);
  EXPECT_EQ(filter.Apply(nullptr), 0);
  // The slots the system never calls.
  EXPECT_EQ(filter.SetOption(7), 1);
  EXPECT_EQ(filter.QueryOption(), 0);
  EXPECT_EQ(filter.Self(3), &filter);
  EXPECT_EQ(filter.QueryState() + filter.QueryMode(), 0);
}

// No RecordingRovenna is created here, so there is no renderer to call. The image buffers still
// work because a FrameBuffer can do without the component.
TEST(FaceFocusFilterTest, WithoutTheRendererReportsFailure) {
  int32_t status = E_FAIL;
  FaceFocusFilter filter(&status);
  ImagePair images(4, 4, 1);
  EXPECT_EQ(filter.Apply(&images.set), 0);
}

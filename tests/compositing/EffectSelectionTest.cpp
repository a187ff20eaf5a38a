/*
 * Drives a compositor through effect selection, its on/off settings and the host's preview, and
 * judges it by what the recording effect and the recording image component were asked to do, in
 * order. Tests empty an effect's call list before the step they examine, so the expected lists
 * hold just that step's calls. ProcessFrame works on the selected effect, whereas RenderPreview is
 * handed its effect and images as arguments. The preview tests therefore select nothing and pass
 * descriptors built by a small local helper.
 */
#include "tests/compositing/CompositorTestSupport.h"

using Strings = std::vector<std::string>;

TEST_F(CompositorTest, SelectingDetachesTheOldEffectThenRestartsTheNewUnderTheLock) {
  RecordingEffect other;
  // A locally made effect has to be told which lock to watch, otherwise its lockHeld entries would
  // say nothing about the compositor's lock.
  other.watchedLock = compositor.effectLock.get();
  compositor.SelectEffect(&effect);
  EXPECT_EQ(effect.Names(), Strings{"Restart"});
  compositor.SelectEffect(&other);
  // The parentheses around the list are needed: the preprocessor does not treat braces as
  // grouping, so the comma inside would split the macro's arguments.
  EXPECT_EQ(effect.Names(), (Strings{"Restart", "Detach"}));
  EXPECT_EQ(other.Names(), Strings{"Restart"});
  // Index 1 is the Detach, since index 0 is the Restart from the first selection.
  EXPECT_TRUE(effect.calls[1].lockHeld);
  EXPECT_TRUE(other.calls[0].lockHeld);
  EXPECT_EQ(compositor.GetEffect(), &other);

  // The same effect again: Detach, then Restart, on one object.
  other.calls.clear();
  compositor.SelectEffect(&other);
  EXPECT_EQ(other.Names(), (Strings{"Detach", "Restart"}));

  other.calls.clear();
  // Null is a valid choice: the old effect is still detached, and nothing takes its place.
  compositor.SelectEffect(nullptr);
  EXPECT_EQ(other.Names(), Strings{"Detach"});
  EXPECT_EQ(compositor.GetEffect(), nullptr);
}

TEST_F(CompositorTest, EnablingAndDisablingBothRestartTheEffect) {
  compositor.SelectEffect(&effect);
  effect.calls.clear();
  // Switching on and switching off each cost one Restart, hence two entries for the pair of calls.
  compositor.EnableEffect(1);
  compositor.EnableEffect(0);
  EXPECT_EQ(effect.Names(), (Strings{"Restart", "Restart"}));
  EXPECT_EQ(compositor.effectEnabled.load(), 0);

  // The flag survives a change of effect: a newly selected effect runs at once.
  compositor.EnableEffect(1);
  RecordingEffect other;
  compositor.SelectEffect(&other);
  Frame();
  EXPECT_EQ(other.Names(), (Strings{"Restart", "GetFlags", "Process"}));
}

TEST_F(CompositorTest, OutputSizeChangeRestartsOnlyTheTwoCodes) {
  compositor.SelectEffect(&effect);
  // The last three codes must leave the effect alone; 0x1003004 and 0x1002000 lie one away from
  // the two that restart, so a range test in place of an exact one would show up.
  for (int32_t code : {0x1003003, 0x1002001, 0x1003004, 0x1002000, 0}) {
    effect.code = code;
    effect.calls.clear();
    compositor.OnOutputSizeChanged();
    const bool restarts = code == 0x1003003 || code == 0x1002001;
    // GetCode is expected in both outcomes, because the compositor has to ask before it can
    // decide.
    EXPECT_EQ(effect.Names(), restarts ? (Strings{"GetCode", "Restart"}) : Strings{"GetCode"})
        << std::hex << code;
  }
  compositor.SelectEffect(nullptr);
  compositor.OnOutputSizeChanged();  // no effect: nothing to ask
}

TEST_F(CompositorTest, ReleaseScratchFreesItsMemory) {
  // A frame with face tracking on leaves the scratch buffer holding memory. The assertion on that
  // comes first, so the null pointer afterwards proves a release and not a buffer that was empty
  // all along.
  compositor.SetFaceTracking(1);
  Frame();
  ASSERT_NE(compositor.scratch.pixelHeader.pixels, nullptr);
  compositor.ReleaseScratch();
  EXPECT_EQ(compositor.scratch.pixelHeader.pixels, nullptr);
  EXPECT_EQ(compositor.scratch.capacity, 0u);
}

TEST_F(CompositorTest, SettersStoreTheirFlagsAndTone) {
  EXPECT_EQ(compositor.SetAutoEnhance(5), 0);
  // The flag is stored as given: 5 stays 5 and is not reduced to 1.
  EXPECT_EQ(compositor.autoEnhanceEnabled.load(), 5);
  EXPECT_EQ(compositor.SetFaceTracking(1), 0);
  EXPECT_EQ(compositor.faceTrackingEnabled.load(), 1);
  // 50 is neutral for both settings, so 51 is the smallest step that makes the tone active.
  const int32_t brightness = 51, contrast = 50;
  EXPECT_EQ(compositor.SetTone(&brightness, &contrast), 0);
  EXPECT_EQ(compositor.toneActive.load(), 1);
  const int32_t neutral = 50;
  EXPECT_EQ(compositor.SetTone(&neutral, &neutral), 0);
  EXPECT_EQ(compositor.toneActive.load(), 0);
  EXPECT_EQ(compositor.SetTone(nullptr, &neutral), E_FAIL);
  // The valid brightness of 51 must not take effect on its own: with the contrast missing the
  // whole call is refused and the tone stays inactive.
  EXPECT_EQ(compositor.SetTone(&brightness, nullptr), E_FAIL);
  EXPECT_EQ(compositor.toneActive.load(), 0);
}

TEST(CompositorWithoutInitTest, ComposesPlainlyAndSelectsNothing) {
  // Declared first and so destroyed last, which keeps the component in place while the compositor
  // and both buffers are torn down.
  RecordingRovenna rovenna;
  EffectCompositor compositor;
  FrameBuffer input(64, 48), output(32, 24);
  RecordingEffect effect;
  compositor.SelectEffect(&effect);
  compositor.EnableEffect(1);
  compositor.SetFaceTracking(1);
  int32_t flags = 0;
  EXPECT_EQ(compositor.ProcessFrame(&input, &output, &flags), 0);
  EXPECT_TRUE(effect.calls.empty());
  // One recorded call is the whole composition: although an effect and face tracking were
  // requested, neither adds a stage.
  EXPECT_EQ(rovenna.calls.size(), 1u);
  const int32_t b = 60;
  // Both pointers are valid here, so the refusal comes from the state of the compositor and not
  // from its arguments.
  EXPECT_EQ(compositor.SetTone(&b, &b), E_FAIL);
}

namespace {

// The host's preview image: its own record, pixels of a FrameBuffer.
struct PreviewImages {
  FrameBuffer sourceBuffer{320, 240};
  FrameBuffer targetBuffer{320, 240};
  ImageDescriptor source{};
  ImageDescriptor target{};
  PreviewImages() {
    // The record is copied by value, so a test can change its display size without touching the
    // buffer's own descriptor. The copied pixelHeader pointer still leads into the buffer, which
    // is why the buffers must live as long as the records and why this struct should not be
    // copied.
    source = *sourceBuffer.imageDescriptor;
    target = *targetBuffer.imageDescriptor;
  }
};

}  // namespace

// Without kEffectChoosesInputSize there is no negotiation and no scaling: Process receives the
// host's own pixel headers. Both records have their display size replaced by the pixel size, so 16
// x 9 and 4 x 3 each become 320 x 240.
TEST_F(CompositorTest, PreviewWithAnEffectOfFixedSizeGoesStraightThrough) {
  PreviewImages images;
  images.source.displayWidth = 16;
  images.source.displayHeight = 9;
  images.target.displayWidth = 4;
  images.target.displayHeight = 3;
  effect.watchedLock = nullptr;
  int32_t flags = 0;
  // These bits are expected back in the caller's flags once the preview has been rendered.
  effect.redrawBits = kRestartPreview;
  EXPECT_EQ(compositor.RenderPreview(&images.source, &images.target, &effect, &flags), S_OK);
  EXPECT_EQ(effect.Names(), (Strings{"GetFlags", "Process"}));
  EXPECT_EQ(images.target.displayWidth, 320) << "the host's record takes its own size as its aspect";
  EXPECT_EQ(images.target.displayHeight, 240);
  EXPECT_EQ(images.source.displayWidth, 320);
  EXPECT_EQ(effect.calls[1].input, images.source.pixelHeader);
  EXPECT_EQ(effect.calls[1].output, images.target.pixelHeader);
  EXPECT_EQ(flags, kRestartPreview);
  EXPECT_TRUE(rovenna.calls.empty());

  // A Process that answers 0 is reported to the host as E_FAIL.
  effect.processResult = 0;
  EXPECT_EQ(compositor.RenderPreview(&images.source, &images.target, &effect, &flags), E_FAIL);
  EXPECT_EQ(compositor.RenderPreview(nullptr, &images.target, &effect, &flags), E_FAIL);
  EXPECT_EQ(compositor.RenderPreview(&images.source, &images.target, nullptr, &flags), E_FAIL);
}

namespace {

struct SizedPreviewCase {
  const char* name;
  int32_t displayWidth, displayHeight;
  // Expected source rectangle in source pixels, as left, top, right, bottom.
  PixelRect centred;
};

// WithParamInterface adds just the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one CompositorTest already has.
class SizedPreviewTest : public CompositorTest, public ::testing::WithParamInterface<SizedPreviewCase> {};

}  // namespace

// An effect that picks its input size is asked for it first, with the output size and the source's
// aspect in the request. The largest centred area of that aspect is then scaled into a temporary
// 200 x 100 image, which Process reads while writing straight to the host's target.
TEST_P(SizedPreviewTest, TakesTheCentredAreaAtTheSourceAspect) {
  const SizedPreviewCase& c = GetParam();
  PreviewImages images;
  images.source.displayWidth = c.displayWidth;
  images.source.displayHeight = c.displayHeight;
  effect.watchedLock = nullptr;
  effect.flags = kEffectChoosesInputSize;
  effect.inputWidth = 200;
  effect.inputHeight = 100;
  int32_t flags = 0;
  EXPECT_EQ(compositor.RenderPreview(&images.source, &images.target, &effect, &flags), S_OK);
  // Asserted, not merely expected, because the lines below index into this list.
  ASSERT_EQ(effect.Names(), (Strings{"GetFlags", "NegotiateFormat", "Process"}));
  const EffectFormatRequest& request = effect.calls[1].request;
  EXPECT_EQ(request.size, 40);
  EXPECT_EQ(request.outputWidth, 320);
  EXPECT_EQ(request.outputHeight, 240);
  EXPECT_DOUBLE_EQ(request.aspect, static_cast<double>(c.displayWidth) / c.displayHeight);

  const auto maps = rovenna.Calls("map");
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].source, images.source.pixelHeader);
  EXPECT_EQ(maps[0].destinationRect, (PixelRect{0, 0, 200, 100}));
  EXPECT_EQ(maps[0].sourceRect, c.centred);
  // The temporary image has 200 x 100 pixels but carries the source's display aspect, so the shape
  // of the picture is not lost in the scaling.
  EXPECT_EQ(maps[0].destinationImage.displayWidth, c.displayWidth);
  // The effect reads the temporary image and writes the host's.
  EXPECT_EQ(effect.calls[2].inputImage.width, 200);
  EXPECT_EQ(effect.calls[2].output, images.target.pixelHeader);
  EXPECT_EQ(images.target.displayWidth, images.targetBuffer.imageDescriptor->displayWidth);
}

// The rest is split evenly between the two sides. Wide keeps 180 of 240 rows, so (240 - 180) / 2 =
// 30 and the rows run from 30 to 210. Narrow keeps 240 of 320 columns, so (320 - 240) / 2 = 40 and
// the columns run from 40 to 280.
INSTANTIATE_TEST_SUITE_P(
    Preview, SizedPreviewTest,
    ::testing::Values(SizedPreviewCase{"Wide", 16, 9, {0, 30, 320, 210}},   // 320 / (16/9) = 180
                      SizedPreviewCase{"Narrow", 1, 1, {40, 0, 280, 240}},  // 240 x 1 = 240
                      SizedPreviewCase{"Same", 4, 3, {0, 0, 320, 240}}),
    [](const auto& test) { return test.param.name; });

// A display height of 0 gives no aspect to divide by. The preview fails after GetFlags, before the
// effect is asked for a format or given anything to process.
TEST_F(CompositorTest, SizedPreviewWithoutAnAspectRendersNothing) {
  PreviewImages images;
  images.source.displayHeight = 0;
  effect.watchedLock = nullptr;
  effect.flags = kEffectChoosesInputSize;
  int32_t flags = 0;
  EXPECT_EQ(compositor.RenderPreview(&images.source, &images.target, &effect, &flags), E_FAIL);
  EXPECT_EQ(effect.Names(), Strings{"GetFlags"});
}

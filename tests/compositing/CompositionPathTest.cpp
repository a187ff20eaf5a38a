#include <cstring>

#include "tests/compositing/CompositorTestSupport.h"
#include "tests/fakes/TestClock.h"

namespace {

using Strings = std::vector<std::string>;

// One row of the path table. The order within writes and within processes counts, but the two logs
// are separate, so how they interleave has to be read from the buffer names.
struct PathCase {
  const char* name;
  int32_t effectFlags;
  bool zoom;
  Strings writes;
  Strings processes;
  bool negotiates;
};

class PathTableTest : public CompositorTest, public ::testing::WithParamInterface<PathCase> {};

}  // namespace

TEST_P(PathTableTest, ChoosesThePathByTheEffectFlagsAndTheZoom) {
  const PathCase& c = GetParam();
  SelectAndEnable(c.effectFlags);
  if (c.zoom) Zoom({0, 0, 160, 120});
  std::memset(output.pixelHeader.pixels, 0x77, output.capacity);

  Frame();

  EXPECT_EQ(Writes(), c.writes);
  EXPECT_EQ(Processes(), c.processes);
  int getFlags = 0, negotiations = 0;
  // SelectAndEnable emptied this log, so it holds just the calls of the one frame.
  for (const auto& call : effect.calls) {
    getFlags += call.what == "GetFlags";
    negotiations += call.what == "NegotiateFormat";
    EXPECT_TRUE(call.lockHeld) << call.what << " ran outside the effect lock";
  }
  // The flags are asked for once a frame: a second question could get another answer halfway along
  // a path already chosen.
  EXPECT_EQ(getFlags, 1);
  EXPECT_EQ(negotiations, c.negotiates ? 1 : 0);
  if (c.writes.empty()) {
    EXPECT_EQ(output.pixelHeader.pixels[0], 0x77) << "the output keeps what it held";
  }
  // On the paths that zoom last, the output first holds the effect's input, which a sized effect
  // may want at another size. It must be back at 320 x 240 when the frame ends.
  EXPECT_EQ(output.imageDescriptor->width, 320);
  EXPECT_EQ(output.imageDescriptor->height, 240);
}

// Eight rows for six paths, since the zoom-first flag changes nothing while no zoom is set.
// Zooming first, the map takes the place of the copy and the effect goes from scratch to output.
// Zooming last adds a write, so the copy starts in the output: copy>output, output>scratch,
// map>output. A sized effect that zooms first needs the third buffer, zoomed, because the cut-out
// must still be copied to the size the effect chose.
INSTANTIATE_TEST_SUITE_P(
    SixPaths, PathTableTest,
    ::testing::Values(
        PathCase{"EffectWithoutZoom", 0, false, {"copy>scratch"}, {"scratch>output"}, false},
        PathCase{
            "ZoomFirstFlagWithoutZoom", kEffectZoomFirst, false, {"copy>scratch"}, {"scratch>output"}, false},
        PathCase{"ZoomBeforeEffect", kEffectZoomFirst, true, {"map>scratch"}, {"scratch>output"}, false},
        PathCase{"ZoomAfterEffect", 0, true, {"copy>output", "map>output"}, {"output>scratch"}, false},
        PathCase{
            "SizedWithoutZoom", kEffectChoosesInputSize, false, {"copy>scratch"}, {"scratch>output"}, true},
        PathCase{"SizedBothFlagsWithoutZoom",
                 kEffectChoosesInputSize | kEffectZoomFirst,
                 false,
                 {"copy>scratch"},
                 {"scratch>output"},
                 true},
        PathCase{"SizedThenZoom",
                 kEffectChoosesInputSize,
                 true,
                 {"copy>output", "map>output"},
                 {"output>scratch"},
                 true},
        PathCase{"SizedZoomFirst",
                 kEffectChoosesInputSize | kEffectZoomFirst,
                 true,
                 {"map>zoomed", "copy>scratch"},
                 {"scratch>output"},
                 true}),
    [](const auto& test) { return test.param.name; });

TEST_F(CompositorTest, WithoutAnEnabledEffectOneCopyGoesStraightToTheOutput) {
  compositor.SelectEffect(&effect);  // selected, never enabled
  // Emptied so that only calls made while composing count, not those from selecting.
  effect.calls.clear();
  Frame();
  EXPECT_EQ(Writes(), Strings{"copy>output"});
  EXPECT_TRUE(effect.calls.empty());
  // With no effect there is no second write, so the scratch buffer must not even be allocated.
  EXPECT_EQ(compositor.scratch.pixelHeader.pixels, nullptr);

  compositor.EnableEffect(1);
  compositor.EnableEffect(0);  // kept selected, composed without
  effect.calls.clear();
  Frame();
  EXPECT_EQ(Writes(), Strings{"copy>output"});
  EXPECT_TRUE(effect.calls.empty());
}

namespace {

// Each switch turns on one stage. Only transfer and focus calls reach writes, so tone and
// auto-enhance show themselves solely through the buffers that the other steps use.
struct ParityCase {
  const char* name;
  bool withEffect;
  int32_t effectFlags;
  bool zoom, face, autoEnhance, tone;
  Strings writes;
  Strings processes;
};

class ParityTest : public CompositorTest, public ::testing::WithParamInterface<ParityCase> {};

}  // namespace

// The number of writing stages after the first copy or map decides where that one goes: an even
// number starts in the output, an odd number in scratch. A new stage that writes to the other
// buffer must be counted too, or the finished picture ends up in scratch.
TEST_P(ParityTest, TheLastWriteStageLandsInTheOutput) {
  const ParityCase& c = GetParam();
  if (c.withEffect) SelectAndEnable(c.effectFlags);
  if (c.zoom) Zoom({0, 0, 160, 120});
  compositor.SetFaceTracking(c.face ? 1 : 0);
  compositor.SetAutoEnhance(c.autoEnhance ? 1 : 0);
  if (c.tone) Tone(80, 50);

  Frame();

  EXPECT_EQ(Writes(), c.writes);
  EXPECT_EQ(Processes(), c.processes);
}

// FaceAndToneWithoutEffect has two stages after the copy: copy>output, focus>scratch, then tone,
// unlogged, back to the output. SizedEffectWithFaceAndTone has three, so the copy starts in
// scratch, focus writes the output, tone writes scratch and the effect writes the output.
// Auto-enhance works in place and is not counted.
INSTANTIATE_TEST_SUITE_P(
    WriteStages, ParityTest,
    ::testing::Values(
        ParityCase{"AutoEnhanceOnlyWorksInPlace", false, 0, false, false, true, false, {"copy>output"}, {}},
        ParityCase{"ZoomThenFace", false, 0, true, true, false, false, {"map>scratch", "focus>output"}, {}},
        ParityCase{"FaceAndToneWithoutEffect",
                   false,
                   0,
                   false,
                   true,
                   true,
                   true,
                   {"copy>output", "focus>scratch"},
                   {}},
        ParityCase{"SizedEffectWithFaceAndTone",
                   true,
                   kEffectChoosesInputSize,
                   false,
                   true,
                   false,
                   true,
                   {"copy>scratch", "focus>output"},
                   {"scratch>output"}},
        ParityCase{
            "ToneBeforeEffect", true, 0, false, false, false, true, {"copy>output"}, {"scratch>output"}},
        ParityCase{"FaceBeforeEffectThenZoom",
                   true,
                   0,
                   true,
                   true,
                   false,
                   false,
                   {"copy>scratch", "focus>output", "map>output"},
                   {"output>scratch"}}),
    [](const auto& test) { return test.param.name; });

TEST_F(CompositorTest, ToneWithoutEffectWritesTheOutputFromTheCopy) {
  // Face tracking is switched off outright, as a focus stage would make two writes after the copy
  // and move the copy to the output.
  compositor.SetFaceTracking(0);
  Tone(90, 50);
  Frame();
  // One write stage follows the copy: the copy lands in scratch, the brightened frame in the output.
  EXPECT_EQ(Writes(), Strings{"copy>scratch"});
  // Scratch still holds the copy's own value, so the tone stage read it without changing it.
  EXPECT_EQ(compositor.scratch.pixelHeader.pixels[0], rovenna.copyStamp);
  EXPECT_GT(output.pixelHeader.pixels[0], rovenna.copyStamp);
}

TEST_F(CompositorTest, FocusStageGetsTheCurrentImageInItsOwnLayout) {
  compositor.SetFaceTracking(1);
  Frame();
  const auto focus = rovenna.Calls("focus");
  ASSERT_EQ(focus.size(), 1u);
  EXPECT_EQ(NamePixels(focus[0].sourcePixels), "scratch");
  EXPECT_EQ(focus[0].width, 320);
  EXPECT_EQ(focus[0].height, 240);
  // 320 pixels of 4 bytes: the stride of the image being worked on, not the camera frame's 2560.
  EXPECT_EQ(focus[0].stride, 1280);
}

TEST_F(CompositorTest, SizedEffectGetsItsInputAtTheSizeItChose) {
  SelectAndEnable(kEffectChoosesInputSize);
  // 16:9 differs from the 4:3 of both buffers, so the aspect in the request can only have come
  // from the input's display size.
  input.imageDescriptor->displayWidth = 16;
  input.imageDescriptor->displayHeight = 9;
  Frame();
  // Must stop the test on a mismatch, because entries 1 and 2 are read by position below.
  ASSERT_EQ(effect.calls.size(), 3u);  // GetFlags, NegotiateFormat, Process
  const EffectFormatRequest& request = effect.calls[1].request;
  EXPECT_EQ(request.size, 40);
  EXPECT_EQ(request.outputWidth, 320);
  EXPECT_EQ(request.outputHeight, 240);
  EXPECT_DOUBLE_EQ(request.aspect, 16.0 / 9.0);
  const auto copies = rovenna.Calls("copy");
  ASSERT_EQ(copies.size(), 1u);
  // The copy already scales to the 160 x 120 the effect asked for, while the display size travels
  // on unchanged from the input.
  EXPECT_EQ(copies[0].destinationImage.width, 160);
  EXPECT_EQ(copies[0].destinationImage.height, 120);
  EXPECT_EQ(copies[0].destinationImage.displayWidth, 16);
  EXPECT_EQ(copies[0].destinationImage.displayHeight, 9);
  const RecordingEffect::Call& process = effect.calls[2];
  EXPECT_EQ(process.inputImage.width, 160);
  // The effect's choice governs its input alone; it still has to fill an output of the full 320 x
  // 240.
  EXPECT_EQ(process.outputImage.width, 320);
  EXPECT_EQ(process.outputImage.height, 240);
}

TEST_F(CompositorTest, EffectSetsTheRedrawFlagsItIsGiven) {
  SelectAndEnable(0);
  effect.redrawBits = kRedrawAgain;
  Frame();
  // Masked, so other bits that the frame may set do not matter.
  EXPECT_EQ(redrawFlags & kRedrawAgain, kRedrawAgain);
}

namespace {

// Each spoil changes one descriptor field and leaves the pixel memory alone, so the test can still
// read the output afterwards.
struct EmptyCase {
  const char* name;
  void (*spoil)(FrameBuffer& input, FrameBuffer& output);
};

class EmptyFrameTest : public CompositorTest, public ::testing::WithParamInterface<EmptyCase> {};

}  // namespace

TEST_P(EmptyFrameTest, TouchesNothing) {
  // Effect, face tracking and zoom are all on, so a frame that got past the empty check would
  // leave a trace in at least one log.
  SelectAndEnable(0);
  compositor.SetFaceTracking(1);
  Zoom({0, 0, 160, 120});
  std::memset(output.pixelHeader.pixels, 0x77, output.capacity);
  GetParam().spoil(input, output);
  Frame();
  EXPECT_TRUE(rovenna.calls.empty());
  EXPECT_TRUE(effect.calls.empty());
  EXPECT_EQ(output.pixelHeader.pixels[0], 0x77);
  // Still unallocated: the empty check comes before any scratch buffer is sized.
  EXPECT_EQ(compositor.scratch.pixelHeader.pixels, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    EmptyInputOrOutput, EmptyFrameTest,
    ::testing::Values(
        EmptyCase{"InputWidth0", [](FrameBuffer& i, FrameBuffer&) { i.imageDescriptor->width = 0; }},
        EmptyCase{"InputHeight0", [](FrameBuffer& i, FrameBuffer&) { i.imageDescriptor->height = 0; }},
        EmptyCase{"InputNoHeader",
                  [](FrameBuffer& i, FrameBuffer&) { i.imageDescriptor->pixelHeader = nullptr; }},
        EmptyCase{"OutputWidth0", [](FrameBuffer&, FrameBuffer& o) { o.imageDescriptor->width = 0; }},
        EmptyCase{"OutputHeight0", [](FrameBuffer&, FrameBuffer& o) { o.imageDescriptor->height = 0; }},
        EmptyCase{"OutputNoHeader",
                  [](FrameBuffer&, FrameBuffer& o) { o.imageDescriptor->pixelHeader = nullptr; }}),
    [](const auto& test) { return test.param.name; });

TEST_F(CompositorTest, NullBuffersAreSkipped) {
  // A skipped frame returns 0 just as a composed one does, so only the empty transfer log shows
  // that nothing ran.
  EXPECT_EQ(compositor.ProcessFrame(nullptr, &output, &redrawFlags), 0);
  EXPECT_EQ(compositor.ProcessFrame(&input, nullptr, &redrawFlags), 0);
  EXPECT_TRUE(rovenna.calls.empty());
}

namespace {

// Compared as a whole, newline included, so a second line or a changed letter fails the tests.
const char kGuardLine[] = "Fail to call \"ResizeMapDib\" function in uRovennas.d\n";

}  // namespace

TEST_F(CompositorTest, AFaultInTheImageTransferEndsTheFrameWithTheDebugLine) {
  DebugCapture debug;
  // The zoom is what sends the frame through the map call, the one call that is set to throw.
  Zoom({0, 0, 160, 120});
  rovenna.throwOnMap = true;
  // Frame also expects a return of 0, so the exception must be caught inside ProcessFrame and
  // never reach the caller.
  Frame();
  EXPECT_EQ(debug.Text(), kGuardLine);
}

TEST_F(CompositorTest, AnEffectThatRaisesReleasesTheLockAndLaterFramesRun) {
  DebugCapture debug;
  SelectAndEnable(0);
  effect.throwInProcess = true;
  Frame();
  // A fault in the effect gives the same line as one in the transfer, so the text does not tell
  // which of them failed.
  EXPECT_EQ(debug.Text(), kGuardLine);
  // Process throws while the effect lock is held. If unwinding did not release it, another thread
  // that needs the lock would wait for ever.
  EXPECT_FALSE(HeldByAnotherThread(*compositor.effectLock));

  effect.throwInProcess = false;
  effect.calls.clear();
  Frame();
  // The failed frame neither deselects nor disables the effect: the next one takes the same path
  // without any new setup.
  EXPECT_EQ(Processes(), Strings{"scratch>output"});
  EXPECT_EQ(debug.Text(), kGuardLine) << "one line for the one failed frame";
}

namespace {

// An input already at the output's size and layout: the copy stage would move its bytes
// unchanged, so the next write stage reads the input itself, unless it cannot.
struct PassCase {
  const char* name;
  bool withEffect;
  int32_t effectFlags;
  bool zoom, face, autoEnhance, tone;
  void (*reshape)(FrameBuffer& input);  // null: the input as the output is laid out
  Strings writes;
  Strings processes;
};

class PassOnTest : public CompositorTest, public ::testing::WithParamInterface<PassCase> {};

}  // namespace

TEST_P(PassOnTest, AnExactCopyIsLeftOutAndTheParityStillEndsInTheOutput) {
  const PassCase& c = GetParam();
  ASSERT_EQ(input.Resize(320, 240), 1);
  std::memset(input.pixelHeader.pixels, 0x31, input.capacity);
  if (c.reshape != nullptr) c.reshape(input);
  effect.inputWidth = 320;  // a sized effect takes its input at the output's size
  effect.inputHeight = 240;
  if (c.withEffect) SelectAndEnable(c.effectFlags);
  if (c.zoom) Zoom({0, 0, 160, 120});
  compositor.SetFaceTracking(c.face ? 1 : 0);
  compositor.SetAutoEnhance(c.autoEnhance ? 1 : 0);
  if (c.tone) Tone(80, 50);

  Frame();

  EXPECT_EQ(Writes(), c.writes);
  EXPECT_EQ(Processes(), c.processes);
  EXPECT_EQ(input.pixelHeader.pixels[0], 0x31) << "the captured frame is never written";
}

INSTANTIATE_TEST_SUITE_P(
    SameSizeInput, PassOnTest,
    ::testing::Values(
        PassCase{"ToneReadsTheInput", false, 0, false, false, false, true, nullptr, {}, {}},
        PassCase{
            "FaceThenToneReadTheInput", false, 0, false, true, false, true, nullptr, {"focus>scratch"}, {}},
        PassCase{"EffectReadsTheInput", true, 0, false, false, false, false, nullptr, {}, {"input>output"}},
        PassCase{"EffectThenZoomCrop",
                 true,
                 0,
                 true,
                 false,
                 false,
                 false,
                 nullptr,
                 {"map>output"},
                 {"input>scratch"}},
        PassCase{"SizedEffectAtTheOutputSize",
                 true,
                 kEffectChoosesInputSize,
                 false,
                 false,
                 false,
                 true,
                 nullptr,
                 {},
                 {"scratch>output"}},
        PassCase{"EnhancementInPlaceKeepsTheCopy",
                 true,
                 0,
                 false,
                 false,
                 true,
                 false,
                 nullptr,
                 {"copy>scratch"},
                 {"scratch>output"}},
        PassCase{"RowsTheOtherWayRoundAreCopied",
                 false,
                 0,
                 false,
                 false,
                 false,
                 true,
                 [](FrameBuffer& i) { i.pixelHeader.rowOrderTag = 0; },
                 {"copy>scratch"},
                 {}},
        PassCase{"AnotherDisplayShapeIsFittedByTheCopy",
                 false,
                 0,
                 false,
                 false,
                 false,
                 true,
                 [](FrameBuffer& i) {
                   i.imageDescriptor->displayWidth = 16;
                   i.imageDescriptor->displayHeight = 9;
                 },
                 {"copy>scratch"},
                 {}},
        PassCase{"AnAspectOffByARoundingIsPassedOn",
                 false,
                 0,
                 false,
                 false,
                 false,
                 true,
                 [](FrameBuffer& i) { i.imageDescriptor->displayWidth = 321; },
                 {},
                 {}},
        PassCase{"FaceNeedsTheOutputsStride",
                 false,
                 0,
                 false,
                 true,
                 false,
                 false,
                 [](FrameBuffer& i) { i.pixelHeader.stride += 64; },
                 {"copy>scratch", "focus>output"},
                 {}}),
    [](const auto& test) { return test.param.name; });

TEST_F(CompositorTest, TonePassedTheInputWritesTheOutputWithEachImagesStride) {
  // A source's own rows, padded past the picture, as a media frame's may be.
  FrameBuffer padded;
  ASSERT_EQ(padded.Resize(336, 240), 1);
  std::memset(padded.pixelHeader.pixels, 0x60, padded.capacity);
  padded.imageDescriptor->width = 320;
  padded.imageDescriptor->displayWidth = 320;
  Tone(80, 50);
  rovenna.calls.clear();
  EXPECT_EQ(compositor.ProcessFrame(&padded, &output, &redrawFlags), 0);
  EXPECT_TRUE(rovenna.Calls("copy").empty());
  const uint8_t brightened = output.pixelHeader.pixels[0];
  EXPECT_GT(brightened, 0x60);
  for (int32_t row : {1, 239}) {
    const uint8_t* line = output.pixelHeader.pixels + static_cast<ptrdiff_t>(row) * output.pixelHeader.stride;
    EXPECT_EQ(line[0], brightened) << "row " << row;
    EXPECT_EQ(line[319 * 4], brightened) << "row " << row;
  }
}

TEST_F(CompositorTest, AnEffectThatOnlyLooksGetsTheComposedFrameAndNothingIsCopiedForIt) {
  // Its other bits do not count: the frame is composed as with no effect.
  SelectAndEnable(kEffectLooksOnly | kEffectChoosesInputSize | kEffectZoomFirst);
  Frame();
  EXPECT_EQ(Writes(), Strings{"copy>output"});
  EXPECT_EQ(Processes(), Strings{"output>output"});
  EXPECT_EQ(compositor.scratch.pixelHeader.pixels, nullptr);

  Tone(80, 50);
  Zoom({0, 0, 160, 120});
  effect.calls.clear();
  Frame();
  EXPECT_EQ(Writes(), Strings{"map>scratch"});
  EXPECT_EQ(Processes(), Strings{"output>output"});
  int negotiations = 0;
  for (const auto& call : effect.calls) {
    negotiations += call.what == "NegotiateFormat";
    EXPECT_TRUE(call.lockHeld) << call.what << " ran outside the effect lock";
  }
  EXPECT_EQ(negotiations, 0);
}

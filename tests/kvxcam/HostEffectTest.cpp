// The one effect kvxcam selects into the library: it hands every slot on to the chosen sample
// effect (or, with none, lets the frame pass as it comes), counts the frames, and tells the
// preview of each.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/fakes/RecordingEffect.h"
#include "tests/kvxcam/EffectTestImage.h"
#include "tools/kvxcam/EffectImage.h"
#include "tools/kvxcam/HostEffect.h"
#include "tools/kvxcam/SimpleEffects.h"

namespace {

TEST(HostEffectTest, WithoutAnEffectTheFramePassesAsItComesAndIsCounted) {
  HostEffect host;
  int observed = 0;
  host.SetFrameObserver([&] { ++observed; });
  EffectTestImage frame(6, 4);
  frame.Fill([](int x, int y) { return Bgrx{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 9, 0}; });
  // The same image stands for both input and output, which is the looks-only case: Process must
  // leave the pixels alone, yet still count the frame and call the observer.
  TestFrameSet looked(frame, frame);
  int32_t flags = 0;
  EXPECT_EQ(host.GetFlags(), kEffectLooksOnly) << "the library copies nothing for it";
  EXPECT_EQ(host.Process(0, &flags, &looked.set), 1);
  EXPECT_EQ(frame.At(5, 3), (Bgrx{5, 3, 9, 0}));
  EXPECT_EQ(host.FramesMade(), 1u);
  EXPECT_EQ(observed, 1);
  int32_t w = 0;
  int32_t h = 0;
  host.LastFrameSize(&w, &h);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 4);

  // Handed two images all the same, it copies the picture through.
  EffectTestImage out(6, 4, false);
  // Here input and output are separate images, so a Process that only counted would leave the
  // output without the picture. The frame count goes on from the first call rather than starting
  // over.
  TestFrameSet frames(frame, out);
  EXPECT_EQ(host.Process(0, &flags, &frames.set), 1);
  EXPECT_EQ(out.At(5, 3), (Bgrx{5, 3, 9, 0})) << "copied upright into a top-down picture";
  EXPECT_EQ(host.FramesMade(), 2u);
}

TEST(HostEffectTest, EverySlotReachesTheChosenEffectAndAChangeDetachesAndRestarts) {
  HostEffect host;
  RecordingEffect first;
  RecordingEffect second;
  // Each slot gets a value the host would not give by itself, so the checks below can tell an
  // answer passed on from a default.
  first.flags = kEffectChoosesInputSize;
  first.code = 0x1003003;
  first.inputWidth = 77;
  first.redrawBits = kRedrawAgain;
  host.Use(&first);
  // Use itself restarts the newly chosen effect, before any other slot is called.
  EXPECT_EQ(first.Names(), (std::vector<std::string>{"Restart"}));
  EXPECT_EQ(host.GetFlags(), kEffectChoosesInputSize);
  EXPECT_EQ(host.GetCode(), 0x1003003);
  EffectFormatRequest request{};
  host.NegotiateFormat(&request);
  EXPECT_EQ(request.inputWidth, 77);
  EffectTestImage in(4, 4);
  EffectTestImage out(4, 4);
  TestFrameSet frames(in, out);
  int32_t flags = 0;
  host.Process(0, &flags, &frames.set);
  EXPECT_EQ(flags, kRedrawAgain) << "the effect's redraw request reaches the library";
  host.Restart();
  host.Use(&second);
  // The whole list is compared, so the host must call each slot exactly once per request and in
  // this order. Detach comes last, from the switch to the second effect.
  EXPECT_EQ(first.Names(), (std::vector<std::string>{"Restart", "GetFlags", "GetCode", "NegotiateFormat",
                                                     "Process", "Restart", "Detach"}));
  EXPECT_EQ(second.Names(), (std::vector<std::string>{"Restart"}));
  host.Use(&second);
  EXPECT_EQ(second.Names().size(), 1u) << "choosing the same effect again changes nothing";
  // Choosing no effect still detaches the one in use, and Current is null afterwards.
  host.Use(nullptr);
  EXPECT_EQ(second.Names().back(), "Detach");
  EXPECT_EQ(host.Current(), nullptr);
}

TEST(HostEffectTest, AnObserverRemovedIsNeverCalledAgain) {
  HostEffect host;
  int observed = 0;
  host.SetFrameObserver([&] { ++observed; });
  // A null observer is a valid argument that clears the earlier one; the frame is still counted
  // below.
  host.SetFrameObserver(nullptr);
  EffectTestImage in(2, 2);
  EffectTestImage out(2, 2);
  TestFrameSet frames(in, out);
  int32_t flags = 0;
  host.Process(0, &flags, &frames.set);
  EXPECT_EQ(observed, 0);
  EXPECT_EQ(host.FramesMade(), 1u);
}

// Copies the picture and paints its left column red: a background that shows where it drew.
class LeftColumnRed final : public EffectObject {
 public:
  // The count goes up by one per call, so a test can tell a single restart from a repeated one.
  int32_t Restart() override { return ++restarts; }
  int32_t Detach() override { return ++detached; }
  int32_t Process(int32_t, int32_t*, EffectFrameSet* set) override {
    EffectImage in;
    EffectImage out;
    // A frame set that cannot be read gives 0, and nothing is drawn.
    if (!ReadEffectFrameSet(set, &in, &out)) return 0;
    for (int y = 0; y < in.height; ++y) {
      // Four bytes a pixel. Rows are reached through Row on both sides, so the input and the
      // output may be stored in different directions.
      std::memcpy(out.Row(y), in.Row(y), static_cast<size_t>(in.width) * 4);
      // The bytes are blue, green, red, so the first pixel reads as Bgrx{0, 0, 255, 0}. The fourth
      // byte stays as the copy left it.
      out.Row(y)[0] = 0;
      out.Row(y)[1] = 0;
      out.Row(y)[2] = 255;
    }
    return 1;
  }
  int restarts = 0;
  int detached = 0;
};

TEST(HostEffectTest, TheBackgroundDrawsBeforeTheEffectAndTheZoomComesFirst) {
  HostEffect host;
  LeftColumnRed background;
  SimpleEffect mirror(SimpleEffect::Kind::kMirror);
  host.UseBackground(&background);
  EXPECT_EQ(background.restarts, 1);
  EXPECT_EQ(host.GetFlags(), kEffectZoomFirst) << "the person is found in the zoomed picture";
  // The output is always stored the opposite way to the input, so a stage that copied rows in
  // storage order would turn the picture over and fail one of the checks on row 3.
  for (const bool bottomUp : {true, false}) {
    EffectTestImage in(6, 4, bottomUp);
    in.Fill([](int x, int y) { return Bgrx{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 9, 0}; });
    EffectTestImage out(6, 4, !bottomUp);
    TestFrameSet frames(in, out);
    int32_t flags = 0;
    // The second pass starts with the mirror still chosen from the first. Dropping it leaves the
    // background, which was set outside the loop and stays.
    host.Use(nullptr);
    ASSERT_EQ(host.Process(0, &flags, &frames.set), 1);
    EXPECT_EQ(out.At(0, 3), (Bgrx{0, 0, 255, 0})) << "the background alone";
    EXPECT_EQ(out.At(5, 3), (Bgrx{5, 3, 9, 0}));
    host.Use(&mirror);
    ASSERT_EQ(host.Process(0, &flags, &frames.set), 1);
    // In a picture 6 wide the mirror sends x to 5 - x, so the red column 0 lands at x = 5. In the
    // other order the red would be at x = 0, where the next check wants the pixel that came from x
    // = 5.
    EXPECT_EQ(out.At(5, 0), (Bgrx{0, 0, 255, 0})) << "the background first, then the mirror";
    EXPECT_EQ(out.At(0, 3), (Bgrx{5, 3, 9, 0})) << "the mirrored picture stays upright";
  }
  // An effect that chooses its input size keeps its flags: with the zoom first as well, the
  // library would compose nothing while a zoom is on.
  RecordingEffect sized;
  sized.flags = kEffectChoosesInputSize;
  host.Use(&sized);
  EXPECT_EQ(host.GetFlags(), kEffectChoosesInputSize);
  host.Restart();
  // One restart came from UseBackground and one from Restart; the changes of effect in between
  // must add none.
  EXPECT_EQ(background.restarts, 2) << "a restart reaches the background too";
  host.UseBackground(nullptr);
  // Taking the background away detaches it once and leaves the chosen effect, whose flags are
  // still the ones given.
  EXPECT_EQ(background.detached, 1);
  EXPECT_EQ(host.GetFlags(), kEffectChoosesInputSize);
}

}  // namespace

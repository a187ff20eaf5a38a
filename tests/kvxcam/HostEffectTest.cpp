// The one effect kvxcam selects into the library: it hands every slot on to the chosen sample
// effect (or, with none, lets the frame pass as it comes), counts the frames, and tells the
// preview of each.
#include <gtest/gtest.h>

#include "tests/fakes/RecordingEffect.h"
#include "tests/kvxcam/EffectTestImage.h"
#include "tools/kvxcam/HostEffect.h"

namespace {

TEST(HostEffectTest, WithoutAnEffectTheFramePassesAsItComesAndIsCounted) {
  HostEffect host;
  int observed = 0;
  host.SetFrameObserver([&] { ++observed; });
  EffectTestImage frame(6, 4);
  frame.Fill([](int x, int y) { return Bgrx{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 9, 0}; });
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
  TestFrameSet frames(frame, out);
  EXPECT_EQ(host.Process(0, &flags, &frames.set), 1);
  EXPECT_EQ(out.At(5, 3), (Bgrx{5, 3, 9, 0})) << "copied upright into a top-down picture";
  EXPECT_EQ(host.FramesMade(), 2u);
}

TEST(HostEffectTest, EverySlotReachesTheChosenEffectAndAChangeDetachesAndRestarts) {
  HostEffect host;
  RecordingEffect first;
  RecordingEffect second;
  first.flags = kEffectChoosesInputSize;
  first.code = 0x1003003;
  first.inputWidth = 77;
  first.redrawBits = kRedrawAgain;
  host.Use(&first);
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
  EXPECT_EQ(first.Names(), (std::vector<std::string>{"Restart", "GetFlags", "GetCode", "NegotiateFormat",
                                                     "Process", "Restart", "Detach"}));
  EXPECT_EQ(second.Names(), (std::vector<std::string>{"Restart"}));
  host.Use(&second);
  EXPECT_EQ(second.Names().size(), 1u) << "choosing the same effect again changes nothing";
  host.Use(nullptr);
  EXPECT_EQ(second.Names().back(), "Detach");
  EXPECT_EQ(host.Current(), nullptr);
}

TEST(HostEffectTest, AnObserverRemovedIsNeverCalledAgain) {
  HostEffect host;
  int observed = 0;
  host.SetFrameObserver([&] { ++observed; });
  host.SetFrameObserver(nullptr);
  EffectTestImage in(2, 2);
  EffectTestImage out(2, 2);
  TestFrameSet frames(in, out);
  int32_t flags = 0;
  host.Process(0, &flags, &frames.set);
  EXPECT_EQ(observed, 0);
  EXPECT_EQ(host.FramesMade(), 1u);
}

}  // namespace

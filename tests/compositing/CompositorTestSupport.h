// A compositor with its real stages, a recording image transfer and focus renderer, and the
// engine's two buffers: a 640 x 480 capture frame (bottom-up, as a FrameBuffer lays it out)
// and a 320 x 240 output.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "compositing/EffectCompositor.h"
#include "tests/fakes/RecordingEffect.h"
#include "tests/fakes/RecordingRovenna.h"

class CompositorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(compositor.Init(), 1);
    EXPECT_EQ(input.Resize(640, 480), 1);
    EXPECT_EQ(output.Resize(320, 240), 1);
    effect.watchedLock = compositor.effectLock.get();
  }

  // Which of the test's buffers a pixel header (or pixel address) belongs to.
  std::string Name(const PixelHeader* header) const {
    if (header == &input.pixelHeader) return "input";
    if (header == &output.pixelHeader) return "output";
    if (header == &compositor.scratch.pixelHeader) return "scratch";
    if (header == &compositor.zoomed.pixelHeader) return "zoomed";
    return "other";
  }
  std::string NamePixels(const uint8_t* pixels) const {
    if (pixels == nullptr) return "null";
    if (pixels == input.pixelHeader.pixels) return "input";
    if (pixels == output.pixelHeader.pixels) return "output";
    if (pixels == compositor.scratch.pixelHeader.pixels) return "scratch";
    if (pixels == compositor.zoomed.pixelHeader.pixels) return "zoomed";
    return "other";
  }

  // The image transfer and focus calls as "kind>destination", in order.
  std::vector<std::string> Writes() const {
    std::vector<std::string> writes;
    for (const RovennaCall& c : rovenna.calls) {
      if (c.what == "focus") {
        writes.push_back("focus>" + NamePixels(c.destinationPixels));
      } else {
        writes.push_back(c.what + ">" + Name(c.destination));
      }
    }
    return writes;
  }
  // The effect's Process calls as "source>destination".
  std::vector<std::string> Processes() const {
    std::vector<std::string> processes;
    for (const RecordingEffect::Call& c : effect.calls) {
      if (c.what == "Process") processes.push_back(Name(c.input) + ">" + Name(c.output));
    }
    return processes;
  }

  void SelectAndEnable(int32_t flags) {
    effect.flags = flags;
    compositor.SelectEffect(&effect);
    compositor.EnableEffect(1);
    effect.calls.clear();
  }
  void Zoom(ZoomRect rect) { ASSERT_EQ(compositor.SetZoom(&rect), 0); }
  void Tone(int32_t brightness, int32_t contrast) {
    EXPECT_EQ(compositor.SetTone(&brightness, &contrast), 0);
  }

  void Frame() {
    rovenna.calls.clear();
    EXPECT_EQ(compositor.ProcessFrame(&input, &output, &redrawFlags), 0);
  }

  RecordingRovenna rovenna;  // installed first: the buffers take their descriptors from it
  EffectCompositor compositor;
  FrameBuffer input;
  FrameBuffer output;
  RecordingEffect effect;
  int32_t redrawFlags = 0;
};

inline bool operator==(const PixelRect& a, const PixelRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline void PrintTo(const PixelRect& r, std::ostream* os) {
  *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

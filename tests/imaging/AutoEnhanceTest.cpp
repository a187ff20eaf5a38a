// The enhancement engine: first frames, tracking, scene changes, modes, formats, refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "imaging/AutoEnhance.h"
#include "imaging/EnhanceAnalysis.h"
#include "imaging/EnhanceConversions.h"
#include "tests/fakes/TestClock.h"

namespace {

// Checks the automatic enhancement of video frames, from single conversion rows up to whole frames
// changed in place. Most tests get an engine from NewEngine, write its public state (mean, a, b,
// gamma, analysisDue) to stand at a chosen point of tracking, run AutoEnhanceApply on a synthetic
// frame, then compare state and bytes. That state has to be written after the mode is set, because
// setting a mode resets mean and analysisDue. In the expected values a is the width between the
// clip points and b is minus the black point, so white is a - b. The last tests compare the fast
// paths with scalar rows and a step-by-step run.
struct EngineDeleter {
  void operator()(AutoEnhanceEngine* e) const { AutoEnhanceDestroy(e); }
};
using EnginePtr = std::unique_ptr<AutoEnhanceEngine, EngineDeleter>;

// Uses EXPECT rather than ASSERT because the fatal macros only work in functions that return void.
// A failed creation is therefore reported here and the null pointer still reaches the caller; the
// setters answer 0 to it.
EnginePtr NewEngine(int32_t format, int32_t mode) {
  EnginePtr engine(AutoEnhanceCreate());
  EXPECT_NE(engine, nullptr);
  EXPECT_EQ(1, AutoEnhanceSetFormat(engine.get(), format));
  EXPECT_EQ(1, AutoEnhanceSetMode(engine.get(), mode));
  return engine;
}

constexpr int32_t kW = 320, kH = 240;

// A packed 4:2:2 frame whose luma is lumaOf(pixel index) and whose chroma is 128.
template <typename F>
std::vector<uint8_t> Yuyv(F lumaOf, int32_t w = kW, int32_t h = kH) {
  std::vector<uint8_t> frame(static_cast<size_t>(2 * w * h));
  for (int32_t p = 0; p < w * h; ++p) {
    // Pixel p keeps its luma at byte 2p, which is why the tests read output luma as frame[2 *
    // pixel]. The odd bytes are chroma, and 128 there is neutral.
    frame[2 * p] = static_cast<uint8_t>(lumaOf(p));
    frame[2 * p + 1] = 128;
  }
  return frame;
}

// Repeats the additions of a gamma search from 0.65 in steps of 0.01 instead of naming a literal.
// 0.01 has no exact binary form, so the sum drifts and the loop ends near 1.19, not at 1.2; the
// first-frame test confirms this with EXPECT_NEAR.
double LastCandidate() {
  double last = 0;
  for (double g = 0.65; g <= 1.2; g += 0.01) last = g;
  return last;
}

// A new engine has mean -1, so its first frame takes the measured levels at once instead of
// stepping towards them. For the flat 128 frame black stops at 30 and white is raised to 200,
// giving a = 170 and b = -30. Luma 128 becomes (128 - 30) * 255 / 170 = 147, and gamma 1.19 brings
// that down to 132. In the even spread, pixels 1 and 2 lie at or below the black point 2 and
// become 0, while 255 lies above white 253 and stays 255.
TEST(AutoEnhance, FirstFramesJumpToTheirLevels) {
  struct Case {
    const char* name;
    int (*luma)(int);
    int32_t a, b;
    double gamma;
    std::vector<std::pair<int, int>> samples;  // pixel index, expected output luma
    const char* trace;
  };
  const Case cases[] = {
      {"all 0",
       [](int) { return 0; },
       200,
       0,
       0.65,
       {{0, 0}, {1000, 0}},
       "a=200, b=0, gamma=0.650000, mean=0\n"},
      {"all 128",
       [](int) { return 128; },
       170,
       -30,
       LastCandidate(),
       {{0, 132}, {5000, 132}},
       "a=170, b=-30, gamma=1.190000, mean=132\n"},
      {"even spread",
       [](int p) { return p % 256; },
       251,
       -2,
       0.65,
       {{64, 102}, {128, 162}, {192, 212}, {1, 0}, {2, 0}, {255, 255}},
       nullptr},
  };
  for (const Case& c : cases) {
    // Each case needs its own engine: with a mean left by an earlier case the levels could step
    // instead of jump.
    EnginePtr engine = NewEngine(2, 2);
    std::vector<uint8_t> frame = Yuyv(c.luma);
    // Has to exist before the frame is processed, since it collects the debug line written during
    // that call.
    DebugCapture capture;
    ASSERT_EQ(1, AutoEnhanceApply(engine.get(), frame.data(), kW, kH, 2 * kW));
    EXPECT_EQ(engine->a, c.a) << c.name;
    EXPECT_EQ(engine->b, c.b) << c.name;
    EXPECT_DOUBLE_EQ(engine->gamma, c.gamma) << c.name;
    for (const auto& [pixel, luma] : c.samples)
      EXPECT_EQ(frame[2 * pixel], luma) << c.name << " pixel " << pixel;
    EXPECT_EQ(frame[1], 128) << c.name;
    if (c.trace != nullptr) {
      EXPECT_EQ(capture.Text(), c.trace);
    }
  }
  EXPECT_NEAR(LastCandidate(), 1.19, 1e-9);
}

// One buffer of 4 * kW * kH bytes is large enough for each format at half height. The stride is
// counted in bytes: one per pixel for the planar luma, three or four for the RGB formats.
TEST(AutoEnhance, OnlyPackedYuvWritesTheDebugLine) {
  for (int32_t format : {1, 3, 4}) {
    EnginePtr engine = NewEngine(format, 2);
    std::vector<uint8_t> frame(static_cast<size_t>(4 * kW * kH), 77);
    DebugCapture capture;
    ASSERT_EQ(1, AutoEnhanceApply(engine.get(), frame.data(), kW, kH / 2,
                                  format == 1 ? kW : (format == 3 ? 3 * kW : 4 * kW)));
    EXPECT_EQ(capture.Text(), "") << "format " << format;
  }
}

// Luma 10 for the first 1000 pixels and 100 elsewhere: black clip point 10, white raised to
// 200, mean 98.
std::vector<uint8_t> DarkCornerFrame() {
  return Yuyv([](int p) { return p < 1000 ? 10 : 100; });
}

// Setting mean to 98, the frame's own mean, makes the engine see the same scene, so the levels
// step instead of jumping. The targets are black 10 and white 200, that is a = 190 and b = -10. In
// the first row black moves from 0 to 2 while white stays at 200, so a has to shrink to 198
// together with b going to -2.
TEST(AutoEnhance, LevelsTrackTowardsTheClipPoints) {
  struct Case {
    int32_t a, b;          // before
    int32_t wantA, wantB;  // after one frame
    // The expected analysisDue: 1 while a level still has some way to go, 0 once both have
    // arrived.
    int32_t wantDue;
  };
  const Case cases[] = {
      {200, 0, 198, -2, 1},     // black 10 away: moves 10 / 5 = 2, the white point stays
      {193, -7, 192, -8, 1},    // black 3 away: moves 1
      {190, -10, 190, -10, 0},  // both arrived: analyses stop
      {187, -10, 188, -10, 1},  // white 197 -> 200: 3 away, one step
      {200, -10, 198, -10, 1},  // white 210 -> 200: 10 away, two levels down
  };
  std::vector<uint8_t> frame = DarkCornerFrame();
  LumaCounts histogram;
  LumaHistogram({frame.data(), kW, kH, 2 * kW, 2}, histogram);
  for (const Case& c : cases) {
    EnginePtr engine = NewEngine(2, 2);
    engine->mean = 98;
    engine->a = c.a;
    engine->b = c.b;
    EXPECT_EQ(ComputeLevels(engine.get(), histogram, kW * kH), 98);
    EXPECT_EQ(engine->a, c.wantA) << c.a << "," << c.b;
    EXPECT_EQ(engine->b, c.wantB) << c.a << "," << c.b;
    EXPECT_EQ(engine->analysisDue, c.wantDue) << c.a << "," << c.b;
  }
  // The same through a whole frame.
  EnginePtr engine = NewEngine(2, 2);
  engine->mean = 98;
  engine->a = 200;
  engine->gamma = 1.0;
  ASSERT_EQ(1, AutoEnhanceApply(engine.get(), frame.data(), kW, kH, 2 * kW));
  EXPECT_EQ(engine->a, 198);
  EXPECT_EQ(engine->b, -2);
}

// The levels start on their targets (190, -10), so gamma is the only value left to move. The 1e-12
// slack absorbs rounding at the window's edges, and the final check proves that the search did
// pick another gamma.
TEST(AutoEnhance, GammaStaysInsideTheWindowOfTheMeanChange) {
  EnginePtr engine = NewEngine(2, 2);
  engine->mean = 108;  // 10 levels from the frame's 98: window 1.0 +- 0.04
  engine->a = 190;
  engine->b = -10;
  engine->gamma = 1.0;
  std::vector<uint8_t> frame = DarkCornerFrame();
  ASSERT_EQ(1, AutoEnhanceApply(engine.get(), frame.data(), kW, kH, 2 * kW));
  EXPECT_GE(engine->gamma, 0.96 - 1e-12);
  EXPECT_LE(engine->gamma, 1.04 + 1e-12);
  EXPECT_NE(engine->gamma, 1.0);
}

TEST(AutoEnhance, SceneChangeOfSixteenSchedulesAnAnalysisFifteenDoesNot) {
  for (int32_t change : {15, 16, -15, -16}) {
    EnginePtr engine = NewEngine(2, 2);
    // Periodic analysis is switched off and none is due, so an analysis can only be scheduled by
    // the change in brightness itself.
    AutoEnhanceSetReanalyse(engine.get(), 0);
    engine->mean = 100;
    engine->a = 200;
    engine->b = 0;
    engine->gamma = 1.0;
    engine->analysisDue = 0;
    std::vector<uint8_t> frame = Yuyv([&](int) { return 100 + change; });
    ASSERT_EQ(1, AutoEnhanceApply(engine.get(), frame.data(), kW, kH, 2 * kW));
    const bool keeps = change == 15 || change == -15;
    EXPECT_EQ(engine->analysisDue, keeps ? 0 : 1) << change;
    // Below the threshold the stored mean follows the frame, for example to 115. At 16 it stays at
    // 100, so the analysis on the next frame still finds the full difference and treats it as a
    // new scene.
    EXPECT_EQ(engine->mean, keeps ? 100 + change : 100) << change;
    EXPECT_EQ(engine->a, 200) << "steady frames keep the levels";
    if (!keeps) {
      // The next frame analyses, sees a new scene and jumps.
      frame = Yuyv([&](int) { return 100 + change; });
      ASSERT_EQ(1, AutoEnhanceApply(engine.get(), frame.data(), kW, kH, 2 * kW));
      // Flat frames of 84 and 116 end at the same levels: black is limited to 30 and white raised
      // to 200, so a = 200 - 30 = 170.
      EXPECT_EQ(engine->a, 170) << change;
      EXPECT_EQ(engine->b, -30) << change;
    }
  }
}

// The untouched part is width / 2 rounded down. At width 33 that is 16 pixels or 32 bytes, and the
// remaining 17 pixels, the odd one included, belong to the enhanced side.
TEST(AutoEnhance, ModeOneLeavesTheLeftHalf) {
  auto luma = [](int p) { return (p * 37) % 256; };
  {
    EnginePtr engine = NewEngine(2, 1);
    const std::vector<uint8_t> original = Yuyv(luma, 33, 8);
    std::vector<uint8_t> frame = original;
    // Varied chroma makes the comparison sensitive to colour changes too; at a constant 128 a
    // stretch around 128 would not show.
    for (size_t i = 1; i < frame.size(); i += 2) frame[i] = static_cast<uint8_t>(i * 3);
    const std::vector<uint8_t> before = frame;
    ASSERT_EQ(1, AutoEnhanceApply(engine.get(), frame.data(), 33, 8, 66));
    for (int y = 0; y < 8; ++y) {
      EXPECT_EQ(0, std::memcmp(&frame[y * 66], &before[y * 66], 2 * 16)) << "row " << y;
      EXPECT_NE(0, std::memcmp(&frame[y * 66 + 32], &before[y * 66 + 32], 66 - 32));
    }
  }
  {
    // Planar: luma columns 0..15 of 32 and chroma columns 0..7 of 16 stay.
    const int32_t w = 32, h = 8, stride = 40;
    EnginePtr engine = NewEngine(1, 1);
    std::vector<uint8_t> frame(stride * h + stride / 2 * h);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 11);
    // Rewrites the luma part alone with 60..159; the chroma behind it keeps the i * 11 pattern, so
    // a stretch is visible in its rows.
    for (int i = 0; i < stride * h; ++i) frame[i] = static_cast<uint8_t>(60 + i % 100);
    const std::vector<uint8_t> before = frame;
    ASSERT_EQ(1, AutoEnhanceApply(engine.get(), frame.data(), w, h, stride));
    for (int y = 0; y < h; ++y) {
      EXPECT_EQ(0, std::memcmp(&frame[y * stride], &before[y * stride], 16));
      EXPECT_EQ(0, std::memcmp(&frame[y * stride + w], &before[y * stride + w], stride - w)) << "padding";
      // Chroma follows the whole luma area, padding included, in rows of half the luma stride: 20
      // bytes here, of which 16 are picture.
      const size_t c = stride * h + y * (stride / 2);
      EXPECT_EQ(0, std::memcmp(&frame[c], &before[c], 8)) << "chroma row " << y;
      EXPECT_NE(0, std::memcmp(&frame[c + 8], &before[c + 8], 8)) << "chroma row " << y;
    }
  }
}

// Chroma is scaled around 128 by 255 / a, without black point or gamma. With a = 170 the factor is
// 1.5, so 100 becomes 128 - 42 = 86, 200 becomes 128 + 108 = 236, and 128 stays.
TEST(AutoEnhance, PlanarWholeImageStretchesLumaAndChroma) {
  const int32_t w = 16, h = 8;
  EnginePtr engine = NewEngine(1, 2);
  std::vector<uint8_t> frame(w * h + w / 2 * h, 128);
  frame[w * h] = 100;
  frame[w * h + 1] = 200;
  ASSERT_EQ(1, AutoEnhanceApply(engine.get(), frame.data(), w, h, w));
  EXPECT_EQ(engine->a, 170);
  EXPECT_EQ(frame[0], 132);
  EXPECT_EQ(frame[w * h], 128 + (255 * -28) / 170);
  EXPECT_EQ(frame[w * h + 1], 128 + (255 * 72) / 170);
  EXPECT_EQ(frame[w * h + 2], 128);
}

// Mode 0 returns 4:2:2 frames byte for byte, but RGB frames still pass through 4:2:2 and back, so
// they can change even without enhancement.
TEST(AutoEnhance, ModeZeroLeavesYuvAndRoundTripsRgb) {
  EnginePtr yuv = NewEngine(2, 0);
  std::vector<uint8_t> frame = Yuyv([](int p) { return p % 200; }, 16, 4);
  const std::vector<uint8_t> before = frame;
  ASSERT_EQ(1, AutoEnhanceApply(yuv.get(), frame.data(), 16, 4, 32));
  EXPECT_EQ(frame, before);

  // 32-bit: black stays black, the fourth byte becomes 0 and a pair shares its chroma.
  EnginePtr rgb = NewEngine(4, 0);
  // Two black pixels, then one blue and one red, in blue, green, red, fourth-byte order. Blue and
  // red sit in the same pair on purpose, as chroma is stored once per pair.
  std::vector<uint8_t> pixels = {0, 0, 0, 99, 0, 0, 0, 7, 255, 0, 0, 1, 0, 0, 255, 1};
  ASSERT_EQ(1, AutoEnhanceApply(rgb.get(), pixels.data(), 4, 1, 16));
  EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 8), std::vector<uint8_t>(8, 0));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pixels[4 * i + 3], 0);
  // Blue and red averaged to one chroma pair: both come back with blue and red present.
  EXPECT_GT(pixels[8 + 2], 0);
  EXPECT_GT(pixels[12 + 0], 0);
}

TEST(AutoEnhance, ConversionsKeepTheirFixedPoint) {
  const uint8_t white[8] = {255, 255, 255, 0, 255, 255, 255, 0};
  uint8_t yuyv[4];
  ConvertBgrx32ToYuyv(white, 8, yuyv, 4, 2, 1);
  EXPECT_EQ(yuyv[0], 235);
  EXPECT_EQ(yuyv[1], 128);
  EXPECT_EQ(yuyv[3], 128);
  uint8_t back[8];
  ConvertYuyvToBgrx32(yuyv, 4, back, 8, 2, 1);
  // The 32-bit path puts white at luma 235 and takes 16 off on the way back, hence 219. The result
  // is 254, not 255: the shift drops the fraction of 254.9.
  EXPECT_EQ(back[0], (9535 * 219) >> 13);

  const uint8_t bgr[6] = {10, 20, 200, 30, 40, 50};
  ConvertBgr24ToYuyv(bgr, 6, yuyv, 4, 2, 1);
  // The 24-bit weights add up to 1024, so this path uses the full 0..255 range; this pixel gives
  // 74390 >> 10 = 72.
  EXPECT_EQ(yuyv[0], (306 * 200 + 601 * 20 + 117 * 10) >> 10);
  // 131072 is 128 * 1024, the neutral chroma, added before the shift so that the sum never goes
  // negative. The two pixels give 92 and 121, and their average is cut to 106.
  const int u0 = (512 * 10 - 173 * 200 - 339 * 20 + 131072) >> 10;
  const int u1 = (512 * 30 - 173 * 50 - 339 * 40 + 131072) >> 10;
  EXPECT_EQ(yuyv[1], (u0 + u1) >> 1);
  const uint8_t grey[4] = {100, 128, 100, 128};
  uint8_t out[6];
  // Grey 100 comes back as exactly 100, because the 24-bit path has no offset of 16, unlike the
  // 32-bit one.
  ConvertYuyvToBgr24(grey, 4, out, 6, 2, 1);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), std::vector<uint8_t>(6, 100));
}

// Pixels are converted in pairs that share chroma, so the fifth pixel of a row has no partner and
// must keep its bytes. Comparing bpp + 2 bytes covers that pixel and the two padding bytes after
// it.
TEST(AutoEnhance, OddWidthsLeaveTheLastColumnOfRgbFrames) {
  for (int32_t format : {3, 4}) {
    const int32_t w = 5, h = 3, bpp = format == 4 ? 4 : 3, stride = w * bpp + 2;
    EnginePtr engine = NewEngine(format, 2);
    std::vector<uint8_t> frame(stride * h);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(40 + i * 3);
    const std::vector<uint8_t> before = frame;
    ASSERT_EQ(1, AutoEnhanceApply(engine.get(), frame.data(), w, h, stride));
    for (int y = 0; y < h; ++y) {
      const size_t last = y * stride + (w - 1) * bpp;
      EXPECT_EQ(0, std::memcmp(&frame[last], &before[last], bpp + 2)) << format;
      EXPECT_NE(0, std::memcmp(&frame[y * stride], &before[y * stride], bpp)) << format;
    }
  }
}

// The work buffer holds 4:2:2 data at 2 bytes per pixel. 32x16 needs 1024 bytes, 16x16 fits in
// those, and 64x32 needs 4096. Growth is checked by capacity, not by pointer, since a new block's
// address proves nothing.
TEST(AutoEnhance, WorkBufferIsKeptAndGrownOnlyWhenNeeded) {
  EnginePtr engine = NewEngine(4, 2);
  std::vector<uint8_t> frame(64 * 32 * 4, 90);
  ASSERT_EQ(1, AutoEnhanceApply(engine.get(), frame.data(), 32, 16, 128));
  const uint8_t* buffer = engine->workBuffer;
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(1, AutoEnhanceApply(engine.get(), frame.data(), 16, 16, 64));
  EXPECT_EQ(engine->workBuffer, buffer);
  ASSERT_EQ(1, AutoEnhanceApply(engine.get(), frame.data(), 64, 32, 256));
  EXPECT_GE(engine->workCapacity, 2u * 64 * 32);
}

// A refusal must leave both pixels and state alone: analysisDue stays 1, so the next valid frame
// is still analysed. The short stride case is one byte under the 8 * 4 = 32 that a row needs.
TEST(AutoEnhance, RefusedFramesStayUntouched) {
  struct Case {
    const char* name;
    int32_t format, width, height, stride;
    bool nullPixels;
  };
  const Case cases[] = {{"format not set", 0, 8, 8, 32, false},  {"format 5", 5, 8, 8, 32, false},
                        {"width 0", 4, 0, 8, 32, false},         {"height 0", 4, 8, 0, 32, false},
                        {"negative width", 2, -8, 8, 32, false}, {"short stride", 4, 8, 8, 31, false},
                        {"null pixels", 4, 8, 8, 32, true}};
  for (const Case& c : cases) {
    EnginePtr engine(AutoEnhanceCreate());
    // Format 0 stands for an engine whose format was never set, so the setter is skipped.
    if (c.format != 0) AutoEnhanceSetFormat(engine.get(), c.format);
    AutoEnhanceSetMode(engine.get(), 2);
    std::vector<uint8_t> frame(32 * 8, 60);
    EXPECT_EQ(
        0, AutoEnhanceApply(engine.get(), c.nullPixels ? nullptr : frame.data(), c.width, c.height, c.stride))
        << c.name;
    EXPECT_EQ(frame, std::vector<uint8_t>(32 * 8, 60)) << c.name;
    EXPECT_EQ(engine->analysisDue, 1) << c.name;
  }
  std::vector<uint8_t> frame(16, 1);
  EXPECT_EQ(0, AutoEnhanceApply(nullptr, frame.data(), 2, 2, 8));
}

TEST(AutoEnhance, SettersCheckTheirValues) {
  EnginePtr engine(AutoEnhanceCreate());
  EXPECT_EQ(engine->mean, -1);
  EXPECT_EQ(engine->analysisDue, 1);
  EXPECT_EQ(engine->reanalyse, 1);
  EXPECT_EQ(engine->strength, 1.0f);
  EXPECT_EQ(1, AutoEnhanceSetMode(engine.get(), 2));
  EXPECT_EQ(0, AutoEnhanceSetMode(engine.get(), 3));
  EXPECT_EQ(0, AutoEnhanceSetMode(engine.get(), -1));
  EXPECT_EQ(engine->mode, 2);
  engine->mean = 50;
  engine->analysisDue = 0;
  // An accepted mode change forgets the scene: mean returns to -1 and an analysis falls due, so
  // the next frame jumps to its levels.
  EXPECT_EQ(1, AutoEnhanceSetMode(engine.get(), 0));
  EXPECT_EQ(engine->mean, -1);
  EXPECT_EQ(engine->analysisDue, 1);
  EXPECT_EQ(0, AutoEnhanceSetReanalyse(engine.get(), 2));
  EXPECT_EQ(1, AutoEnhanceSetReanalyse(engine.get(), 0));
  EXPECT_EQ(engine->reanalyse, 0);
  // The format setter stores any number; an unsupported one is refused later, when a frame is
  // applied.
  EXPECT_EQ(1, AutoEnhanceSetFormat(engine.get(), 99));
  EXPECT_EQ(engine->format, 99);
  EXPECT_EQ(0, AutoEnhanceSetFormat(nullptr, 1));
  EXPECT_EQ(0, AutoEnhanceSetMode(nullptr, 1));
  EXPECT_EQ(0, AutoEnhanceSetReanalyse(nullptr, 1));
  // Called directly because unique_ptr does not run its deleter on a null pointer.
  AutoEnhanceDestroy(nullptr);
}

}  // namespace

namespace {

#if KVX_CONVERT_SSE2
// Pixel pairs that walk every value of each input byte at least once per channel.
std::vector<uint8_t> MixedBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    // 31 is odd, so 256 consecutive bytes take every value once, but each of the four channels
    // would keep meeting the same 64 of them. Adding i / 256 shifts the pattern from block to
    // block, and four blocks give every channel all 256 values.
    v[i] = i < 4096 ? static_cast<uint8_t>(i * 31 + i / 256) : static_cast<uint8_t>(x >> 24);
  }
  // Eight bytes are one pair of pixels, so the first seven pairs alternate between all 0 and all
  // 255. The loop does not look at n, which must be at least 57.
  for (size_t i = 0; i + 8 <= 64; ++i) v[i] = (i / 8) % 2 ? 255 : 0;  // the extremes
  return v;
}

TEST(EnhanceConversions, Sse2RowsMatchTheReference) {
  const int32_t pairs = 64 * 1024;  // a multiple of the SSE2 block
  const std::vector<uint8_t> bgrx = MixedBytes(8 * size_t(pairs), 7);
  std::vector<uint8_t> fast(4 * size_t(pairs)), slow(fast.size());
  ConvertRowBgrx32ToYuyvSse2(bgrx.data(), fast.data(), pairs);
  ConvertRowBgrx32ToYuyvScalar(bgrx.data(), slow.data(), pairs);
  EXPECT_EQ(fast, slow);

  // Every (Y, U, V) with U and V on a grid that includes both ends.
  std::vector<uint8_t> yuyv;
  // A step of 3 reaches 255 exactly (85 * 3), and the second luma y + 1 fills the gaps that the
  // step of 2 leaves.
  for (int u = 0; u < 256; u += 3)
    for (int v = 0; v < 256; v += 3)
      for (int y = 0; y < 256; y += 2)
        yuyv.insert(yuyv.end(), {uint8_t(y), uint8_t(u), uint8_t(y + 1), uint8_t(v)});
  yuyv.insert(yuyv.end(), {255, 255, 0, 0, 0, 0, 255, 255, 16, 128, 235, 128, 0, 255, 255, 0});
  const int32_t yuvPairs = static_cast<int32_t>(yuyv.size() / 4);
  std::vector<uint8_t> rgbFast(8 * size_t(yuvPairs)), rgbSlow(rgbFast.size());
  ConvertRowYuyvToBgrx32Sse2(yuyv.data(), rgbFast.data(), yuvPairs);
  ConvertRowYuyvToBgrx32Scalar(yuyv.data(), rgbSlow.data(), yuvPairs);
  EXPECT_EQ(rgbFast, rgbSlow);

  // Through a curve: the same as mapping first, then converting.
  EnhanceCurve luma, chroma;
  for (int i = 0; i < 256; ++i) {
    luma[i] = static_cast<uint8_t>(255 - i);
    chroma[i] = static_cast<uint8_t>(i / 2 + 64);
  }
  std::vector<uint16_t> pairCurve(kPairCurveWords);
  BuildPairCurve(luma, chroma, pairCurve.data());
  std::vector<uint8_t> mapped = yuyv;
  // Even bytes are luma and odd bytes chroma, so each goes through its own curve; the curved row
  // below gets the unmapped bytes and must reach the same result.
  for (size_t i = 0; i < mapped.size(); ++i) mapped[i] = i % 2 ? chroma[mapped[i]] : luma[mapped[i]];
  ConvertRowYuyvToBgrx32Scalar(mapped.data(), rgbSlow.data(), yuvPairs);
  ConvertRowYuyvToBgrx32CurvedSse2(yuyv.data(), rgbFast.data(), yuvPairs, pairCurve.data());
  EXPECT_EQ(rgbFast, rgbSlow);
}
#endif

// Frames large enough for the pixel-word curve and the conversion that applies it give the
// bytes of the plain steps: convert, count, analyse, map with the two curves, convert back.
TEST(AutoEnhance, LargeFramesMatchTheStepByStepResult) {
  const int32_t w = 642, h = 410;  // over the word-table size, with a tail of pairs
  std::vector<uint8_t> frame(size_t(w) * h * 4);
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<uint8_t>(50 + (i % 4096) / 40 + ((i * 2654435761u) >> 29));
  for (int32_t mode : {1, 2}) {
    std::vector<uint8_t> got = frame;
    EnginePtr engine = NewEngine(4, mode);
    ASSERT_EQ(1, AutoEnhanceApply(engine.get(), got.data(), w, h, w * 4));

    AutoEnhanceEngine reference;
    reference.mode = mode;
    std::vector<uint8_t> work(size_t(w) * h * 2), want = frame;
    for (int32_t y = 0; y < h; ++y)
      ConvertRowBgrx32ToYuyvScalar(&frame[size_t(y) * w * 4], &work[size_t(y) * w * 2], w / 2);
    const EnhanceImage image{work.data(), w, h, 2 * w, 2};
    LumaCounts histogram;
    LumaHistogram(image, histogram);
    // From here the steps share the reference engine's state and depend on their order:
    // ComputeLevels sets a and b and returns the mean, SearchGamma uses that mean to set gamma,
    // and BuildEnhanceCurves reads all three.
    reference.analysisDue = 0;
    const int32_t m = ComputeLevels(&reference, histogram, uint64_t(w) * h);
    SearchGamma(&reference, histogram, m);
    EnhanceCurve luma, chroma;
    BuildEnhanceCurves(reference, luma, chroma);
    // Works in place on the buffer behind image, so the first histogram has to be taken before
    // this call.
    ApplyEnhancePacked(image, mode, luma, chroma);
    LumaCounts enhanced;
    // The scene check after an analysed frame uses the enhanced luma, counted over the whole
    // image. In mode 1 that includes the unchanged left half, so the two modes can store different
    // means.
    LumaHistogram(image, enhanced);
    CheckSceneChange(&reference, enhanced);
    EXPECT_EQ(engine->mean, reference.mean) << "mode " << mode;
    EXPECT_EQ(engine->analysisDue, reference.analysisDue) << "mode " << mode;
    for (int32_t y = 0; y < h; ++y)
      ConvertRowYuyvToBgrx32Scalar(&work[size_t(y) * w * 2], &want[size_t(y) * w * 4], w / 2);
    EXPECT_EQ(engine->a, reference.a);
    EXPECT_EQ(engine->gamma, reference.gamma);
    EXPECT_TRUE(got == want) << "mode " << mode;
  }
}

}  // namespace

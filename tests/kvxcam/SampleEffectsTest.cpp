// The sample effects on small pictures: what each writes, the flags and sizes it asks for,
// and that none reads or writes outside the images it is given.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/kvxcam/EffectTestImage.h"
#include "tools/kvxcam/HostEffect.h"
#include "tools/kvxcam/SampleEffects.h"
#include "tools/kvxcam/SimpleEffects.h"
#include "tools/kvxcam/SoftFocusEffect.h"
#include "tools/kvxcam/TilesEffect.h"
#include "tools/kvxcam/WaveEffect.h"

namespace {

// The values run blue, green, red and a fourth byte, so red has its 255 in the third place and
// blue in the first.
constexpr Bgrx kRed{0, 0, 255, 0};
constexpr Bgrx kBlue{255, 0, 0, 0};

// Left half red, right half blue; the top row marked green.
Bgrx Halves(int x, int y, int width) {
  // Row 0 is green across both halves, so mirroring leaves it as it is while a picture turned
  // upside down shows green at the bottom.
  if (y == 0) return Bgrx{0, 255, 0, 0};
  return x < width / 2 ? kRed : kBlue;
}

// The row order of input and output is set separately, because an effect has to turn the rows
// round when the two differ.
struct OrientationCase {
  bool inBottomUp;
  bool outBottomUp;
};

class SimpleEffectTest : public ::testing::TestWithParam<OrientationCase> {};

// Each kind draws into a fresh output and is judged by two pixels: (0, 2), red in the input, and
// (0, 0), green in the input.
TEST_P(SimpleEffectTest, MirrorGrayAndSepiaKeepThePictureUprightInEitherRowOrder) {
  EffectTestImage in(8, 4, GetParam().inBottomUp);
  in.Fill([](int x, int y) { return Halves(x, y, 8); });
  for (auto kind : {SimpleEffect::Kind::kMirror, SimpleEffect::Kind::kGray, SimpleEffect::Kind::kSepia}) {
    EffectTestImage out(8, 4, GetParam().outBottomUp);
    TestFrameSet frames(in, out);
    SimpleEffect effect(kind);
    int32_t flags = 0;
    ASSERT_EQ(effect.Process(0, &flags, &frames.set), 1);
    // Nothing moves in these three effects, so Process must leave the flags at 0 and ask for no
    // redraw.
    EXPECT_EQ(flags, 0);
    const Bgrx left = out.At(0, 2);
    const Bgrx top = out.At(0, 0);
    if (kind == SimpleEffect::Kind::kMirror) {
      // With a width of 8, output column 0 takes input column 7 from the blue half, and column 7
      // takes column 0 from the red one. Row 2 is clear of the green row.
      EXPECT_EQ(left, kBlue);
      EXPECT_EQ(out.At(7, 2), kRed);
      EXPECT_EQ(top.g, 255) << "the top row stays at the top";
    } else if (kind == SimpleEffect::Kind::kGray) {
      EXPECT_TRUE(left.r == left.g && left.g == left.b)
          << int(left.r) << "," << int(left.g) << "," << int(left.b);
      // A plain average would give 85 for pure red and pure green alike, so this holds only when
      // green weighs more.
      EXPECT_GT(top.g, left.g) << "green is lighter than red";
    } else {
      EXPECT_GT(left.r, left.g);
      EXPECT_GT(left.g, left.b) << "sepia: brown tones";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RowOrders, SimpleEffectTest,
                         ::testing::Values(OrientationCase{true, true}, OrientationCase{false, false},
                                           OrientationCase{true, false}, OrientationCase{false, true}));

// Process must return 0 for each kind of unusable frame. Nothing fills `out`, so (0, 0) still
// holds the 0xEE of a new image unless an effect wrote there.
TEST(SampleEffectTest, ImagesItCannotReadAreRefusedAndLeftAlone) {
  EffectTestImage in(4, 4);
  EffectTestImage out(4, 4);
  SampleEffects effects;
  for (const SampleEffectInfo& info : SampleEffectList()) {
    EffectObject* effect = effects.Find(info.name);
    // "none" has no effect object to try. Another name without one would be passed over here too,
    // but EveryListedNameButNoneHasAnEffect fails on it.
    if (effect == nullptr) continue;
    int32_t flags = 0;
    EXPECT_EQ(effect->Process(0, &flags, nullptr), 0) << info.name;
    TestFrameSet frames(in, out);
    frames.output = nullptr;
    EXPECT_EQ(effect->Process(0, &flags, &frames.set), 0) << info.name;
    EffectTestImage deep(4, 4);
    // The header now claims three bytes per pixel, a layout these effects must refuse as input.
    deep.header()->bytesPerPixel = 3;
    TestFrameSet three(deep, out);
    EXPECT_EQ(effect->Process(0, &flags, &three.set), 0) << info.name;
    EffectTestImage narrow(4, 4);
    // Four pixels of four bytes need 16 bytes a row, so with a stride of 8 a row written in full
    // would run into the next ones and past the last.
    narrow.header()->stride = 8;
    TestFrameSet shortRows(in, narrow);
    EXPECT_EQ(effect->Process(0, &flags, &shortRows.set), 0) << info.name;
    EXPECT_EQ(out.At(0, 0), (Bgrx{0xEE, 0xEE, 0xEE, 0xEE})) << info.name << " wrote a refused frame";
  }
}

TEST(SampleEffectTest, EveryListedNameButNoneHasAnEffect) {
  SampleEffects effects;
  EXPECT_EQ(SampleEffectList().front().name, std::string("none"));
  EXPECT_EQ(effects.Find("none"), nullptr);
  EXPECT_EQ(effects.Find("blur"), nullptr);
  // Entry 0 is "none", checked above, so the loop begins at 1.
  for (size_t i = 1; i < SampleEffectList().size(); ++i)
    EXPECT_NE(effects.Find(SampleEffectList()[i].name), nullptr);
}

TEST(WaveEffectTest, RowsMoveSidewaysWithTheClockAndAskForRedraws) {
  EffectTestImage in(48, 24);
  // Each pixel's blue value is its own column number, so an output pixel tells which input column
  // it came from.
  in.Fill([](int x, int) { return Bgrx{static_cast<uint8_t>(x), 0, 0, 0}; });
  WaveEffect wave;
  auto draw = [&](double seconds) {
    EffectTestImage out(48, 24);
    TestFrameSet frames(in, out);
    // The wave takes its time from here and not from the running clock, so equal seconds give
    // equal pictures.
    wave.FixTimeForTest(seconds);
    int32_t flags = 0;
    EXPECT_EQ(wave.Process(0, &flags, &frames.set), 1);
    EXPECT_EQ(flags & kRedrawAgain, kRedrawAgain) << "a still picture keeps moving";
    std::vector<int> shifts;
    // If column 0 shows input column 45, the row has moved by 48 - 45 = 3. A 0 there means no
    // shift, and is kept as 0 because 48 would be the same place.
    for (int y = 0; y < 24; ++y) shifts.push_back(out.At(0, y).b == 0 ? 0 : 48 - out.At(0, y).b);
    // Every row is the input row moved round: x -> x + shift.
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 48; ++x) EXPECT_EQ(out.At((x + shifts[y]) % 48, y).b, x);
    return shifts;
  };
  const std::vector<int> start = draw(0.0);
  const std::vector<int> later = draw(WaveEffect::kPeriodSeconds / 4);
  EXPECT_NE(start, later) << "the wave travels";
  // One whole period later the wave is at the same phase, so every row must have exactly the shift
  // it had at 0.
  EXPECT_EQ(draw(WaveEffect::kPeriodSeconds), start) << "and comes round after a period";
  // Shifts go round the row, so 46 is really a move of 2 to the left. The comparison therefore
  // measures each shift the shorter way, as min(a, 48 - a).
  const int largest = *std::max_element(
      start.begin(), start.end(), [](int a, int b) { return std::min(a, 48 - a) < std::min(b, 48 - b); });
  // The limit is the width divided by kAmplitudeDivisor, but at least one pixel even where that
  // division gives 0.
  EXPECT_LE(std::min(largest, 48 - largest), std::max(1, 48 / WaveEffect::kAmplitudeDivisor));
}

TEST(TilesEffectTest, AsksForHalfTheOutputAndTilesItFourWays) {
  TilesEffect tiles;
  EXPECT_EQ(tiles.GetFlags(), kEffectChoosesInputSize);
  EffectFormatRequest request{};
  request.size = 40;
  request.outputWidth = 17;
  request.outputHeight = 9;
  tiles.NegotiateFormat(&request);
  // Halves are rounded down: 17 x 9 gives 8 x 4, which leaves one column and one row that no tile
  // covers.
  EXPECT_EQ(request.inputWidth, 8);
  EXPECT_EQ(request.inputHeight, 4);
  // Half of 1 rounds down to 0, so the effect has to raise both sides to 1.
  request.outputWidth = 1;
  request.outputHeight = 1;
  tiles.NegotiateFormat(&request);
  EXPECT_EQ(request.inputWidth, 1) << "never asks for an empty input";

  // The input has the size negotiated above, so tiles start at columns 0 and 8 and at rows 0 and 4
  // without any scaling.
  EffectTestImage in(8, 4);
  in.Fill([](int x, int y) { return Halves(x, y, 8); });
  EffectTestImage out(17, 9);
  TestFrameSet frames(in, out);
  int32_t flags = 0;
  ASSERT_EQ(tiles.Process(0, &flags, &frames.set), 1);
  EXPECT_EQ(out.At(0, 1), kRed) << "top left: as it is";
  // Column 8 is the first of the right tile and shows input column 7, blue. The tile's last
  // column, 8 + 7, shows input column 0, red.
  EXPECT_EQ(out.At(8, 1), kBlue) << "top right: mirrored";
  EXPECT_EQ(out.At(8 + 7, 1), kRed);
  // The lower tiles start at row 4, which holds the green marker row, so row 5 is the first to
  // show the plain colour.
  const Bgrx grey = out.At(0, 5);
  EXPECT_TRUE(grey.r == grey.g && grey.g == grey.b) << "bottom left: grey";
  const Bgrx sepia = out.At(8, 5);
  EXPECT_TRUE(sepia.r > sepia.g && sepia.g > sepia.b) << "bottom right: sepia";
  EXPECT_EQ(out.At(0, 0), (Bgrx{0, 255, 0, 0})) << "each tile upright, its top row at the top";
  EXPECT_EQ(out.At(8, 0), (Bgrx{0, 255, 0, 0}));
  // Rows 4 and 5 come from a green and a red or blue input row. In a tile turned upside down both
  // would come from rows of one colour and be equal.
  EXPECT_NE(out.At(0, 4), out.At(0, 5));
  EXPECT_NE(out.At(8, 4), out.At(8, 5));
  // The tiles end at column 15 and row 7. The effect must still write the rest, or the output
  // keeps whatever it held before.
  for (int y = 0; y < 9; ++y) EXPECT_EQ(out.At(16, y), (Bgrx{0, 0, 0, 0xff})) << "the odd column is black";
  for (int x = 0; x < 17; ++x) EXPECT_EQ(out.At(x, 8), (Bgrx{0, 0, 0, 0xff})) << "the odd row is black";
}

// A checkerboard has detail everywhere, so any blur shows.
Bgrx Checker(int x, int y) { return ((x / 2 + y / 2) % 2) ? Bgrx{255, 255, 255, 0} : Bgrx{0, 0, 0, 0}; }

// Counts the pixels that differ in x0 <= x < x1 and y0 <= y < y1. The area 70, 55, 90, 65 thus has
// 20 x 10 = 200 pixels.
int Differences(EffectTestImage& a, EffectTestImage& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += !(a.At(x, y) == b.At(x, y));
  return n;
}

// Lets the finder answer only as often as the test says, so what a frame shows does not depend
// on how fast the finder's thread runs.
struct FinderGate {
  // The number of finder calls that may return so far; `calls` is the number that have begun.
  std::atomic<int> allowed{0};
  std::atomic<int> calls{0};
  // A call takes its number first and then waits until `allowed` has reached it. With `allowed` at
  // 1, the first call returns and the second is held.
  void Pass() {
    const int call = ++calls;
    while (allowed.load() < call) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

TEST(SoftFocusEffectTest, TheFoundFaceStaysSharpAndTheBackgroundIsBlurred) {
  FinderGate gate;
  // The finder reports a face in the top-left quarter of its grey copy.
  SoftFocusEffect effect([&](const cv::Mat& grey) -> std::optional<cv::Rect> {
    // Holds the finder's thread, so the first frame is sure to be drawn before any face is known.
    gate.Pass();
    // Given as shares of the grey copy, the face covers the same part of the picture whatever size
    // that copy has.
    return cv::Rect(grey.cols / 8, grey.rows / 8, grey.cols / 4, grey.rows / 4);
  });
  // Locals are destroyed in reverse order, so this one, declared after `effect`, goes first. It
  // opens the gate even when an ASSERT leaves the test early; a finder still held there would keep
  // the join waiting for ever.
  struct Release {  // before the effect's destructor joins the finder
    FinderGate& gate;
    ~Release() { gate.allowed.store(1 << 30); }
  } release{gate};
  EXPECT_EQ(effect.GetFlags(), kEffectZoomFirst);
  EffectTestImage in(160, 120);
  in.Fill(Checker);
  EffectTestImage out(160, 120);
  TestFrameSet frames(in, out);
  int32_t flags = 0;
  ASSERT_EQ(effect.Process(0, &flags, &frames.set), 1);
  // Before anything is found the centre is sharp.
  EXPECT_EQ(Differences(in, out, 70, 55, 90, 65), 0);
  // More than 300 of the corner's 400 pixels must have changed.
  EXPECT_GT(Differences(in, out, 0, 0, 20, 20), 300) << "a corner is blurred";
  gate.allowed.store(1);
  // The next frame can show the face only once the finding has arrived, so the test waits for it
  // before calling Process again.
  ASSERT_TRUE(effect.WaitForFindingsForTest(1, 5000));
  ASSERT_EQ(effect.Process(0, &flags, &frames.set), 1);
  // The face: x 20..60, y 15..45 of the picture, kept sharp in its middle.
  EXPECT_EQ(Differences(in, out, 32, 24, 48, 36), 0);
  EXPECT_GT(Differences(in, out, 120, 80, 160, 120), 1000) << "the far corner is blurred";
  EXPECT_GT(Differences(in, out, 70, 55, 90, 65), 100) << "the centre no longer is sharp";
  // `allowed` is still 1, so a second finder call cannot return and bring the face back before the
  // next frame is checked.
  effect.Restart();
  ASSERT_EQ(effect.Process(0, &flags, &frames.set), 1);
  EXPECT_EQ(Differences(in, out, 70, 55, 90, 65), 0) << "a restart forgets the face";
}

// The finder answers at once and finds nothing. Such an answer must count as a finding, or the
// wait in the loop would time out.
TEST(SoftFocusEffectTest, WithoutAFaceTheFinderIsAskedAgainAndTheCentreStaysSharp) {
  std::atomic<int> looked{0};
  SoftFocusEffect effect([&](const cv::Mat&) -> std::optional<cv::Rect> {
    ++looked;
    return std::nullopt;
  });
  EffectTestImage in(64, 48, false);
  in.Fill(Checker);
  EffectTestImage out(64, 48, false);
  TestFrameSet frames(in, out);
  int32_t flags = 0;
  // `i` is the total of findings to wait for. Waiting after each frame means the next one meets a
  // finder that has finished, which is what makes exactly three looks certain.
  for (uint64_t i = 1; i <= 3; ++i) {
    ASSERT_EQ(effect.Process(0, &flags, &frames.set), 1);
    ASSERT_TRUE(effect.WaitForFindingsForTest(i, 5000));
  }
  EXPECT_EQ(looked.load(), 3);
  const SoftFocusEffect::FaceArea area = effect.SharpArea();
  EXPECT_FLOAT_EQ(area.x, SoftFocusEffect::kCentre.x);
  EXPECT_EQ(Differences(in, out, 29, 19, 35, 25), 0);
}

}  // namespace

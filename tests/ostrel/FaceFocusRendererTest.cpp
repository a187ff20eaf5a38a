#include <gtest/gtest.h>

#include <cstring>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "components/ostrel/FaceFocusRenderer.h"
#include "platform/ComponentTable.h"
#include "platform/Ostrel.h"
#include "tests/fakes/TestClock.h"

namespace {

// A 4-byte-per-pixel frame with padded rows, and a destination of the same layout that starts
// filled with 0xAA, so that bytes the renderer must not write can be checked.
struct Frames {
  int32_t width, height, stride;
  std::vector<uint8_t> source, destination;
  Frames(int32_t w, int32_t h, uint8_t value = 0)
      : width(w),
        height(h),
        stride(w * 4 + 16),
        source(static_cast<size_t>(stride) * h),
        destination(static_cast<size_t>(stride) * h, 0xAA) {
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w * 4; ++x) {
        // A value of 0 selects a diagonal ramp that rises by one every five pixels. At 640 x 480
        // it ends at (639 + 479) / 5 = 223, so it never wraps within a byte.
        source[static_cast<size_t>(y) * stride + x] =
            value != 0 ? value : static_cast<uint8_t>((x / 4 + y) / 5);
      }
    }
  }
  // Rows are counted as they lie in memory, bottom row of the picture first: in a 480-row frame,
  // stored row 300 is picture row 479 - 300 = 179.
  uint8_t At(int32_t x, int32_t storedRow, int channel = 0) const {
    return destination[static_cast<size_t>(storedRow) * stride + x * 4 + channel];
  }
  bool RowsEqualAndPaddingKept() const {
    for (int32_t y = 0; y < height; ++y) {
      const size_t row = static_cast<size_t>(y) * stride;
      // Pixels and padding are compared apart because the source padding is 0 while the
      // destination padding must still be 0xAA.
      if (std::memcmp(&source[row], &destination[row], width * 4u) != 0) return false;
      for (int32_t p = width * 4; p < stride; ++p) {
        if (destination[row + p] != 0xAA) return false;
      }
    }
    return true;
  }
};

}  // namespace

TEST(FaceFocusRendererTest, AFrameWithoutAFaceComesThroughUnchangedInItsLayout) {
  InstallRealOstrel();
  Frames frames(640, 480);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(MDShowFocus(frames.source.data(), frames.destination.data(), 640, 480, frames.stride), 1);
  }
  EXPECT_TRUE(frames.RowsEqualAndPaddingKept());
  // The checks above are EXPECTs, which carry on after a failure, so the component is uninstalled
  // even when one of them fails.
  Component<OstrelApi>::Install(nullptr);
}

TEST(FaceFocusRendererTest, WithoutTheCascadeCopiesThePictureAndAnswersNo) {
  FaceFocusRenderer renderer("/nonexistent/haarcascade.xml");
  Frames frames(64, 48);
  // False does not mean an untouched destination here: the copy is still made, unlike for the
  // refused frames in the next test.
  EXPECT_FALSE(renderer.Render(frames.source.data(), frames.destination.data(), 64, 48, frames.stride));
  EXPECT_FALSE(renderer.CascadeLoaded());
  EXPECT_TRUE(frames.RowsEqualAndPaddingKept());
}

TEST(FaceFocusRendererTest, RefusesFramesItCannotReadAndWritesNothing) {
  FaceFocusRenderer renderer;
  Frames frames(16, 8);
  uint8_t* src = frames.source.data();
  uint8_t* dst = frames.destination.data();
  EXPECT_FALSE(renderer.Render(nullptr, dst, 16, 8, frames.stride));
  EXPECT_FALSE(renderer.Render(src, nullptr, 16, 8, frames.stride));
  EXPECT_FALSE(renderer.Render(src, dst, 0, 8, frames.stride));
  EXPECT_FALSE(renderer.Render(src, dst, 16, -1, frames.stride));
  // One byte short of the 64 that a row of 16 pixels needs.
  EXPECT_FALSE(renderer.Render(src, dst, 16, 8, 16 * 4 - 1));
  // Four bytes per pixel at this width exceed 32 bits; a wrapped product would be -4 and seem to
  // fit the stride.
  EXPECT_FALSE(renderer.Render(src, dst, INT32_MAX, 8, frames.stride));
  EXPECT_EQ(frames.destination[0], 0xAA);
}

// Two frames in a row (no rest between them): the renderer tracks from one frame to the next.
void Track(FaceFocusRenderer& renderer, Frames& frames) {
  for (int i = 0; i < 2; ++i)
    renderer.Render(frames.source.data(), frames.destination.data(), frames.width, frames.height,
                    frames.stride);
}

TEST(FaceFocusRendererTest, AHeldFaceIsFramedAndItsSurroundingsDarkenedUntilItIsLost) {
  TestClock clock;  // frames without rests between them
  FaceFocusRenderer renderer;
  Frames frames(640, 480, 200);
  Track(renderer, frames);
  // A face tracked at x 200..360, picture rows 100..260 (stored rows 220..380), then a frame in
  // which the detector finds nothing.
  renderer.Tracker().Update(true, FaceBox{200, 100, 160, 160});
  ASSERT_TRUE(renderer.Render(frames.source.data(), frames.destination.data(), 640, 480, frames.stride));
  ASSERT_TRUE(renderer.CascadeLoaded());
  EXPECT_TRUE(renderer.Tracker().HasFace());
  EXPECT_EQ(renderer.Tracker().Misses(), 1);
  EXPECT_EQ(frames.At(10, 10), 120) << "outside the face: darkened";
  EXPECT_EQ(frames.At(280, 300), 200) << "inside the face: as it came";
  EXPECT_EQ(frames.At(200, 300), 255) << "the frame round the face";
  EXPECT_EQ(frames.At(10, 10, 3), 200) << "the fourth byte is kept";
  EXPECT_EQ(frames.destination[640 * 4], 0xAA) << "row padding untouched";

  int rendered = 1;
  while (renderer.Tracker().HasFace() && rendered < 100) {
    renderer.Render(frames.source.data(), frames.destination.data(), 640, 480, frames.stride);
    ++rendered;
  }
  EXPECT_FALSE(renderer.Tracker().HasFace());
  EXPECT_GT(rendered, FaceTracker::kHoldFrames);
  renderer.Render(frames.source.data(), frames.destination.data(), 640, 480, frames.stride);
  EXPECT_TRUE(frames.RowsEqualAndPaddingKept());
}

// A paused clip or a still picture is drawn again only when a setting changes (face focus
// turned on, the zoom removed), and then perhaps not again for a long while. What was tracked
// before the rest belongs to another picture: it is dropped and the frame is judged on its own,
// at once, as the detector thread's answer would come after the last frame.
TEST(FaceFocusRendererTest, AFrameAfterARestForgetsWhatWasTrackedAndDetectsOnItself) {
  for (const auto mode :
       {FaceFocusRenderer::DetectionMode::kThread, FaceFocusRenderer::DetectionMode::kInline}) {
    TestClock clock;
    FaceFocusRenderer renderer(std::string(), mode);
    Frames frames(320, 240);
    Track(renderer, frames);
    ASSERT_TRUE(renderer.CascadeLoaded());
    // A face held from the moving frames before (at another zoom, say).
    renderer.Tracker().Update(true, FaceBox{40, 40, 80, 80});
    ASSERT_TRUE(renderer.Render(frames.source.data(), frames.destination.data(), 320, 240, frames.stride));
    EXPECT_TRUE(renderer.Tracker().HasFace()) << "a miss or two does not lose a held face";
    EXPECT_FALSE(frames.RowsEqualAndPaddingKept()) << "the held box is drawn while frames come";

    clock.Advance(FaceFocusRenderer::kRestMs);
    ASSERT_TRUE(renderer.Render(frames.source.data(), frames.destination.data(), 320, 240, frames.stride));
    EXPECT_FALSE(renderer.Tracker().HasFace()) << "the picture has no face: nothing is tracked";
    EXPECT_TRUE(frames.RowsEqualAndPaddingKept()) << "no box is left beside where a face was";
    // The next frame, right after, is judged on its own too; then tracking goes on as before.
    renderer.Tracker().Update(true, FaceBox{40, 40, 80, 80});
    ASSERT_TRUE(renderer.Render(frames.source.data(), frames.destination.data(), 320, 240, frames.stride));
    EXPECT_FALSE(renderer.Tracker().HasFace());
    renderer.Tracker().Update(true, FaceBox{40, 40, 80, 80});
    ASSERT_TRUE(renderer.Render(frames.source.data(), frames.destination.data(), 320, 240, frames.stride));
    EXPECT_TRUE(renderer.Tracker().HasFace());
  }
}

TEST(FaceTrackerTest, SmoothsNearbyDetectionsSnapsToDistantOnesAndHoldsThroughMisses) {
  FaceTracker tracker;
  tracker.Update(true, FaceBox{100, 100, 50, 50});
  EXPECT_FLOAT_EQ(tracker.Box().x, 100);
  tracker.Update(true, FaceBox{110, 100, 50, 50});
  EXPECT_FLOAT_EQ(tracker.Box().x, 104);  // 40 % of the way
  tracker.Update(true, FaceBox{400, 300, 60, 60});
  EXPECT_FLOAT_EQ(tracker.Box().x, 400);  // no overlap: a new place
  // The empty boxes passed with the misses must not replace the held one, whose width stays 60;
  // one miss more than kHoldFrames drops it.
  for (int i = 0; i < FaceTracker::kHoldFrames; ++i) tracker.Update(false, FaceBox{});
  EXPECT_TRUE(tracker.HasFace());
  EXPECT_FLOAT_EQ(tracker.Box().width, 60);
  tracker.Update(false, FaceBox{});
  EXPECT_FALSE(tracker.HasFace());
}

namespace {

// A grey picture as the engine hands frames over: 4 bytes a pixel, the bottom row stored first.
std::vector<uint8_t> Bgra(const cv::Mat& grey) {
  cv::Mat bgra;
  cv::cvtColor(grey, bgra, cv::COLOR_GRAY2BGRA);
  cv::flip(bgra, bgra, 0);
  return std::vector<uint8_t>(bgra.data, bgra.data + bgra.total() * 4);
}

// A drawn face the cascade finds (an oval with eyes, brows, a nose and a mouth, lightly
// textured so that the flow has points to hold), centred at (cx, cy) of a 960 x 720 frame,
// `size` pixels tall (none for 0), on a background of `background`.
std::vector<uint8_t> FaceFrame(int cx, int cy, int size, uint8_t background = 60) {
  // Drawn without OpenCV's worker pool, as the face focus runs: its threads outlive the test,
  // and the leak checker cannot follow them at the end.
  cv::setNumThreads(0);
  constexpr int w = 960, h = 720;
  cv::Mat grey(h, w, CV_8U, cv::Scalar(background));
  cv::Mat grain(h, w, CV_8U);
  cv::RNG rng(11);
  rng.fill(grain, cv::RNG::UNIFORM, 0, 24);
  grey += grain;
  auto pct = [size](int p) { return size * p / 100; };
  if (size <= 0) return Bgra(grey);  // no face
  cv::ellipse(grey, {cx, cy}, {pct(40), pct(50)}, 0, 0, 360, cv::Scalar(185), -1);
  for (int side : {-1, 1}) {
    cv::ellipse(grey, {cx + side * pct(17), cy - pct(10)}, {pct(9), pct(5)}, 0, 0, 360, cv::Scalar(40), -1);
    cv::rectangle(grey, cv::Rect(cx + side * pct(17) - pct(11), cy - pct(22), pct(22), pct(4)),
                  cv::Scalar(50), -1);
  }
  cv::rectangle(grey, cv::Rect(cx - pct(4), cy - pct(5), pct(8), pct(20)), cv::Scalar(200), -1);
  cv::ellipse(grey, {cx, cy + pct(27)}, {pct(16), pct(5)}, 0, 0, 360, cv::Scalar(70), -1);
  cv::Mat skin(h, w, CV_8U);
  rng.fill(skin, cv::RNG::UNIFORM, 0, 16);
  grey += skin;
  cv::GaussianBlur(grey, grey, {0, 0}, size / 240.0 + 0.5);
  return Bgra(grey);
}

// The first two frames of a renderer start afresh, each detecting on itself; frames follow each
// other without rests (the clock stands still), so the schedule decides every later look.
struct FaceRun {
  TestClock clock;
  FaceFocusRenderer renderer;  // inline: each look is made and answered within its frame
  std::vector<uint8_t> out = std::vector<uint8_t>(960 * 720 * 4);
  bool Render(const std::vector<uint8_t>& frame) {
    return renderer.Render(frame.data(), out.data(), 960, 720, 960 * 4);
  }
};

}  // namespace

TEST(FaceFocusScheduleTest, AHeldFaceIsOnlyCheckedNowAndThen) {
  FaceRun run;
  const std::vector<uint8_t> face = FaceFrame(480, 360, 320);
  constexpr int kFrames = 60;
  for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(run.Render(face));
  ASSERT_TRUE(run.renderer.Tracker().HasFace()) << "the drawn face is found";
  const FaceBox box = run.renderer.Tracker().Box();
  EXPECT_NEAR(box.x + box.width / 2, 480, 40);
  EXPECT_NEAR(box.y + box.height / 2, 360, 40);
  // One search finds it; then a check every kCheckEvery frames, the flow carrying the box between.
  const uint64_t looks = run.renderer.Detections();
  EXPECT_GE(looks, static_cast<uint64_t>(kFrames / FaceFocusRenderer::kCheckEvery - 1));
  EXPECT_LE(looks, static_cast<uint64_t>(kFrames / FaceFocusRenderer::kCheckEvery + 3));
}

TEST(FaceFocusScheduleTest, ACutIsSearchedAtOnceAndTheBoxGoesWhereTheFaceIs) {
  FaceRun run;
  const std::vector<uint8_t> before = FaceFrame(300, 360, 320);
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(run.Render(before));
  ASSERT_TRUE(run.renderer.Tracker().HasFace());
  const uint64_t looks = run.renderer.Detections();
  // Another scene: another background, the face elsewhere.
  ASSERT_TRUE(run.Render(FaceFrame(660, 360, 320, 150)));
  EXPECT_EQ(run.renderer.Detections(), looks + 1) << "searched on the frame of the cut";
  ASSERT_TRUE(run.renderer.Tracker().HasFace());
  const FaceBox box = run.renderer.Tracker().Box();
  EXPECT_NEAR(box.x + box.width / 2, 660, 60);
}

TEST(FaceFocusScheduleTest, WithoutAFaceThePictureIsSearchedEveryFewFrames) {
  FaceRun run;
  const std::vector<uint8_t> empty = FaceFrame(480, 360, 0);
  constexpr int kFrames = 20;
  for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(run.Render(empty));
  EXPECT_FALSE(run.renderer.Tracker().HasFace());
  EXPECT_EQ(run.renderer.Detections(),
            static_cast<uint64_t>(2 + (kFrames - 2) / FaceFocusRenderer::kSearchEvery));
}

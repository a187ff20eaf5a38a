#include <gtest/gtest.h>

#include <cstring>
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
        source[static_cast<size_t>(y) * stride + x] =
            value != 0 ? value : static_cast<uint8_t>((x / 4 + y) / 5);
      }
    }
  }
  uint8_t At(int32_t x, int32_t storedRow, int channel = 0) const {
    return destination[static_cast<size_t>(storedRow) * stride + x * 4 + channel];
  }
  bool RowsEqualAndPaddingKept() const {
    for (int32_t y = 0; y < height; ++y) {
      const size_t row = static_cast<size_t>(y) * stride;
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
  Component<OstrelApi>::Install(nullptr);
}

TEST(FaceFocusRendererTest, WithoutTheCascadeCopiesThePictureAndAnswersNo) {
  FaceFocusRenderer renderer("/nonexistent/haarcascade.xml");
  Frames frames(64, 48);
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
  EXPECT_FALSE(renderer.Render(src, dst, 16, 8, 16 * 4 - 1));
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
  for (int i = 0; i < FaceTracker::kHoldFrames; ++i) tracker.Update(false, FaceBox{});
  EXPECT_TRUE(tracker.HasFace());
  EXPECT_FLOAT_EQ(tracker.Box().width, 60);
  tracker.Update(false, FaceBox{});
  EXPECT_FALSE(tracker.HasFace());
}

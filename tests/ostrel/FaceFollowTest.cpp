// The parts that move the face box between detections: the optical flow on a textured picture
// that moves, the carrying of a late detection, and the detector thread's hand-over.
#include <gtest/gtest.h>

#include <chrono>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "components/ostrel/FaceDetector.h"
#include "components/ostrel/FaceFlow.h"
#include "components/ostrel/FaceFocusRenderer.h"

namespace {

// A 240 x 135 grey picture with a textured square (blurred noise) at (x, y), `size` pixels a
// side, on a flat background.
cv::Mat Scene(float x, float y, float size) {
  cv::Mat texture(64, 64, CV_8U);
  cv::RNG rng(7);
  rng.fill(texture, cv::RNG::UNIFORM, 0, 255);
  cv::GaussianBlur(texture, texture, cv::Size(5, 5), 1.2);
  cv::Mat picture(135, 240, CV_8U, cv::Scalar(90));
  const cv::Mat affine = (cv::Mat_<double>(2, 3) << size / 64.0, 0, x, 0, size / 64.0, y);
  cv::warpAffine(texture, picture, affine, picture.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
  return picture;
}

TEST(FaceFlowTest, TheBoxFollowsATexturedPatchThatMovesAndGrows) {
  struct Case {
    const char* name;
    float dx, dy, grow;  // per picture
  };
  const Case cases[] = {{"still", 0, 0, 1.0f},
                        {"right", 2.5f, 0, 1.0f},
                        {"up and left", -1.5f, -2.0f, 1.0f},
                        {"nearer", 0.5f, 0.5f, 1.04f},
                        {"further", 0, 0, 0.96f}};
  for (const Case& c : cases) {
    FaceFlow flow;
    float x = 80, y = 30, size = 60;
    flow.SetPicture(Scene(x, y, size));
    cv::Rect2f box(x, y, size, size);
    for (int n = 0; n < 6; ++n) {
      const float centre = size / 2;
      size *= c.grow;
      x += c.dx + centre - size / 2;
      y += c.dy + centre - size / 2;
      ASSERT_TRUE(flow.Follow(Scene(x, y, size), &box)) << c.name << " picture " << n;
    }
    EXPECT_NEAR(box.x, x, 1.5) << c.name;
    EXPECT_NEAR(box.y, y, 1.5) << c.name;
    EXPECT_NEAR(box.width, size, 3.0) << c.name;
  }
}

TEST(FaceFlowTest, AFlatPictureOrAChangeOfSizeKeepsTheBox) {
  FaceFlow flow;
  const cv::Mat flat(135, 240, CV_8U, cv::Scalar(128));
  flow.SetPicture(flat);
  cv::Rect2f box(50, 40, 40, 40);
  EXPECT_FALSE(flow.Follow(flat, &box));
  EXPECT_EQ(box, cv::Rect2f(50, 40, 40, 40));

  flow.SetPicture(Scene(50, 40, 40));
  EXPECT_FALSE(flow.Follow(cv::Mat(96, 160, CV_8U, cv::Scalar(0)), &box)) << "nothing to follow from";
  EXPECT_EQ(box, cv::Rect2f(50, 40, 40, 40));
}

TEST(FaceFollowTest, ALateDetectionIsCarriedByWhatTheBoxDidSince) {
  struct Case {
    const char* name;
    cv::Rect2f detected, then, now, want;
  };
  const Case cases[] = {
      {"box still", {10, 10, 20, 20}, {12, 12, 20, 20}, {12, 12, 20, 20}, {10, 10, 20, 20}},
      {"box moved", {10, 10, 20, 20}, {12, 12, 20, 20}, {17, 9, 20, 20}, {15, 7, 20, 20}},
      {"box grew about its centre", {10, 10, 20, 20}, {0, 0, 20, 20}, {-5, -5, 30, 30}, {5, 5, 30, 30}},
      {"no box then", {10, 10, 20, 20}, {0, 0, 0, 0}, {50, 50, 20, 20}, {10, 10, 20, 20}},
  };
  for (const Case& c : cases) {
    const cv::Rect2f got = CarryDetection(c.detected, c.then, c.now);
    EXPECT_NEAR(got.x, c.want.x, 1e-4) << c.name;
    EXPECT_NEAR(got.y, c.want.y, 1e-4) << c.name;
    EXPECT_NEAR(got.width, c.want.width, 1e-4) << c.name;
    EXPECT_NEAR(got.height, c.want.height, 1e-4) << c.name;
  }
}

// The detector thread answers for the pictures it is handed (the newest when several wait) and
// stops cleanly, also when it is destroyed with a picture still pending.
TEST(FaceDetectorTest, TheThreadAnswersTheNewestPictureAndStopsWithWorkPending) {
  cv::CascadeClassifier cascade(FaceFocusRenderer::FindCascade());
  ASSERT_FALSE(cascade.empty()) << "the face cascade of opencv-data is needed";
  const cv::Mat picture = Scene(60, 30, 70);
  {
    FaceDetector detector(cascade, true);
    ASSERT_TRUE(detector.Threaded());
    FaceDetector::Result result;
    EXPECT_FALSE(detector.TakeResult(&result)) << "nothing handed over yet";
    for (uint32_t frame = 1; frame <= 5; ++frame) detector.Submit(picture, frame);
    // A liveness wait, not a timing check: the answer comes when the thread gets to it.
    bool answered = false;
    for (int i = 0; i < 2000 && !answered; ++i) {
      answered = detector.TakeResult(&result);
      if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(answered);
    EXPECT_GE(result.frame, 1u);
    EXPECT_LE(result.frame, 5u);
    EXPECT_FALSE(result.found) << "a textured square is no face";
    for (int i = 0; i < 2000 && result.frame != 5; ++i) {
      if (!detector.TakeResult(&result)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(result.frame, 5u) << "the newest picture is always answered";
    detector.Submit(picture, 6);
    detector.Submit(picture, 7);
  }  // destroyed with work pending: joins without hanging

  FaceDetector inline_(cascade, false);
  EXPECT_FALSE(inline_.Threaded());
  const FaceDetector::Result now = inline_.Detect(picture, 9);
  EXPECT_EQ(now.frame, 9u);
  EXPECT_FALSE(now.found);
}

}  // namespace

// The background effects on pictures the tests draw: the compositor (the person kept, the room
// blurred without the person's colour, or replaced by a picture cropped to fill), the mask's
// steadying in time, and the effect with a segmenter of the test's own on its thread (what it
// shows before the first mask, how fast the mask follows, redraws of a still picture, what it
// cannot draw).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <opencv2/core.hpp>

#include "tests/kvxcam/EffectTestImage.h"
#include "tests/support/AllocationCounter.h"
#include "tools/kvxcam/BackgroundCompositor.h"
#include "tools/kvxcam/BackgroundEffect.h"
#include "tools/kvxcam/TemporalMask.h"

namespace {

constexpr Bgrx kPerson{40, 220, 40, 0};  // bright green

// A room of sharp grey squares 2 pixels wide.
Bgrx Room(int x, int y) {
  const uint8_t v = ((x / 2 + y / 2) % 2) ? 90 : 10;
  return Bgrx{v, v, v, 0};
}

// The person: a block of columns [left, left + width) from row `top` down.
struct Scene {
  int left, width, top;
  Bgrx operator()(int x, int y) const {
    return x >= left && x < left + width && y >= top ? kPerson : Room(x, y);
  }
};

// How much the picture changes from pixel to pixel in a region: high for the sharp room.
int Detail(EffectTestImage& image, int x0, int y0, int x1, int y1) {
  int sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x + 1 < x1; ++x) sum += std::abs(image.At(x + 1, y).g - image.At(x, y).g);
  return sum;
}

// The mask of a scene at the frame's size: 255 on the person.
cv::Mat MaskOf(const Scene& scene, int width, int height) {
  cv::Mat mask(height, width, CV_8UC1);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) mask.at<uint8_t>(y, x) = scene(x, y) == kPerson ? 255 : 0;
  return mask;
}

EffectImage Read(EffectTestImage& image) {
  EffectImage read;
  EXPECT_TRUE(ReadEffectImage(image.descriptor(), &read));
  return read;
}

struct RowOrders {
  bool inBottomUp;
  bool outBottomUp;
};

class BackgroundCompositorTest : public ::testing::TestWithParam<RowOrders> {};

TEST_P(BackgroundCompositorTest, ThePersonStaysAsItIsAndTheRoomIsBlurredWithoutThePersonsColour) {
  const Scene scene{40, 24, 16};
  EffectTestImage in(96, 64, GetParam().inBottomUp);
  in.Fill(scene);
  EffectTestImage out(96, 64, GetParam().outBottomUp);
  BackgroundCompositor compositor;
  compositor.Blur(Read(in), Read(out), MaskOf(scene, 96, 64), 1, 50);
  EXPECT_EQ(out.At(52, 40), kPerson) << "inside the person";
  EXPECT_EQ(out.At(44, 60), kPerson);
  EXPECT_LT(Detail(out, 2, 2, 30, 60), Detail(in, 2, 2, 30, 60) / 4) << "the room is blurred";
  // Beside the person the blurred room stays grey: a blur of the whole picture would turn it
  // green there.
  for (const int x : {34, 37, 70}) {
    const Bgrx room = out.At(x, 40);
    EXPECT_LT(std::abs(room.g - room.r), 12)
        << x << ": " << int(room.r) << "," << int(room.g) << "," << int(room.b);
  }
  // The top of the picture stays the top: above the person the room is grey, below it green.
  EXPECT_EQ(out.At(52, 63), kPerson);
  EXPECT_LT(out.At(52, 2).g, 100);
}

TEST_P(BackgroundCompositorTest, ThePictureReplacesTheRoomExactlyAndIsCroppedToFill) {
  const Scene scene{40, 24, 16};
  EffectTestImage in(96, 64, GetParam().inBottomUp);
  in.Fill(scene);
  EffectTestImage out(96, 64, GetParam().outBottomUp);
  // A picture three frames wide, in blue, red and white thirds: filling the frame takes its
  // middle third.
  cv::Mat picture(64, 288, CV_8UC4);
  picture(cv::Rect(0, 0, 96, 64)).setTo(cv::Scalar(255, 0, 0, 255));
  picture(cv::Rect(96, 0, 96, 64)).setTo(cv::Scalar(0, 0, 255, 255));
  picture(cv::Rect(192, 0, 96, 64)).setTo(cv::Scalar(255, 255, 255, 255));
  BackgroundCompositor compositor;
  compositor.Replace(Read(in), Read(out), MaskOf(scene, 96, 64), 1, picture);
  const Bgrx red{0, 0, 255, 0};
  for (const auto& [x, y] : {std::pair{0, 0}, {95, 0}, {10, 40}, {90, 60}, {30, 63}}) {
    const Bgrx p = out.At(x, y);
    EXPECT_TRUE(p.b == red.b && p.g == red.g && p.r == red.r) << x << "," << y << ": the room is the picture";
  }
  EXPECT_EQ(out.At(52, 40), kPerson);
  EXPECT_EQ(out.At(0, 0).x, in.At(0, 0).x) << "the frame's fourth byte is kept";

  // A picture taller than the frame: its middle rows fill it, upright.
  cv::Mat tall(192, 96, CV_8UC4, cv::Scalar(0, 255, 0, 255));
  tall(cv::Rect(0, 0, 96, 96)).setTo(cv::Scalar(0, 0, 255, 255));  // the top half red
  compositor.Replace(Read(in), Read(out), MaskOf(scene, 96, 64), 1, tall);
  EXPECT_EQ(out.At(5, 2).r, 255) << "upper rows from the picture's top half";
  EXPECT_EQ(out.At(5, 61).g, 255) << "lower rows from its bottom half";
}

INSTANTIATE_TEST_SUITE_P(Orders, BackgroundCompositorTest,
                         ::testing::Values(RowOrders{true, true}, RowOrders{false, false},
                                           RowOrders{true, false}, RowOrders{false, true}));

TEST(BackgroundCompositorTest, StrongerBlursMore) {
  // Stripes 8 pixels wide over a wide room, a small person in a corner.
  const auto stripes = [](int x, int y) {
    if (x >= 380 && y >= 80) return kPerson;
    const uint8_t v = (x / 8) % 2 ? 200 : 20;
    return Bgrx{v, v, v, 0};
  };
  EffectTestImage in(400, 100);
  in.Fill(stripes);
  int previous = Detail(in, 4, 4, 360, 96);
  cv::Mat mask(100, 400, CV_8UC1, cv::Scalar(0));
  mask(cv::Rect(380, 80, 20, 20)).setTo(255);
  for (const int32_t strength : {1, 40, 100}) {
    EffectTestImage out(400, 100);
    BackgroundCompositor compositor;
    compositor.Blur(Read(in), Read(out), mask, 1, strength);
    const int detail = Detail(out, 4, 4, 360, 96);
    EXPECT_LT(detail, previous) << strength;
    previous = detail;
  }
}

struct Steadying {
  const char* what;
  float steady;  // before; negative: none yet
  float current;
  float expected;
};

class TemporalMaskTest : public ::testing::TestWithParam<Steadying> {};

TEST_P(TemporalMaskTest, TheMaskMovesByHowSureTheNewMaskIs) {
  const Steadying c = GetParam();
  cv::Mat current(2, 3, CV_32FC1, cv::Scalar(c.current));
  cv::Mat steady;
  if (c.steady >= 0) steady = cv::Mat(2, 3, CV_32FC1, cv::Scalar(c.steady));
  SmoothMaskInTime(current, steady);
  ASSERT_EQ(steady.size(), current.size());
  EXPECT_NEAR(steady.at<float>(1, 2), c.expected, 1e-5) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, TemporalMaskTest,
                         ::testing::Values(Steadying{"the first mask is taken as it is", -1.0f, 0.3f, 0.3f},
                                           Steadying{"a sure person is taken at once", 0.0f, 1.0f, 1.0f},
                                           Steadying{"a sure room is taken at once", 1.0f, 0.0f, 0.0f},
                                           Steadying{"an unsure pixel moves half the way", 0.0f, 0.5f, 0.25f},
                                           Steadying{"nearly sure moves most of the way", 0.0f, 0.9f,
                                                     0.9f * 0.9f}));

TEST(TemporalMaskTest, AMaskOfAnotherSizeStartsAfresh) {
  cv::Mat steady(4, 4, CV_32FC1, cv::Scalar(1.0f));
  SmoothMaskInTime(cv::Mat(2, 3, CV_32FC1, cv::Scalar(0.5f)), steady);
  EXPECT_EQ(steady.size(), cv::Size(3, 2));
  EXPECT_FLOAT_EQ(steady.at<float>(0, 0), 0.5f);
}

// Finds the person by colour (green above 150) in a picture 48 x 32; can be told to fail.
class GreenSegmenter final : public PersonSegmenter {
 public:
  cv::Size InputSize(double) const override { return cv::Size(48, 32); }
  bool Segment(const cv::Mat& picture, cv::Mat& mask) override {
    ++calls;
    if (fail) return false;
    mask.create(picture.size(), CV_32FC1);
    for (int y = 0; y < picture.rows; ++y)
      for (int x = 0; x < picture.cols; ++x)
        mask.at<float>(y, x) = picture.at<cv::Vec4b>(y, x)[1] > 150 ? 1.0f : 0.0f;
    return true;
  }
  std::atomic<int> calls{0};
  std::atomic<bool> fail{false};
};

class BackgroundEffectTest : public ::testing::Test {
 protected:
  // One frame through the effect; waits for the segmenter to look at it (a camera's frames
  // come tens of milliseconds apart, more than the segmenter takes).
  int32_t Frame(const Scene& scene) {
    in_.Fill(scene);
    int32_t flags = 0;
    EXPECT_EQ(effect_.Process(0, &flags, &frames_.set), 1);
    EXPECT_TRUE(effect_.WaitForMasksForTest(++offered_, 5000));
    return flags;
  }
  bool IsPerson(int x, int y) { return out_.At(x, y) == kPerson; }
  bool IsBlurredRoom(int x, int y) { return !(out_.At(x, y) == in_.At(x, y)) && !IsPerson(x, y); }

  std::shared_ptr<GreenSegmenter> segmenter_ = std::make_shared<GreenSegmenter>();
  BackgroundEffect effect_;
  EffectTestImage in_{96, 64};
  EffectTestImage out_{96, 64};
  TestFrameSet frames_{in_, out_};
  uint64_t offered_ = 0;
};

TEST_F(BackgroundEffectTest, BeforeTheFirstMaskThePictureComesThroughAndThenTheRoomIsBlurred) {
  effect_.Use(BackgroundMode::kBlur, segmenter_, 50, nullptr);
  EXPECT_EQ(effect_.GetFlags(), kEffectZoomFirst);
  const Scene scene{40, 24, 16};
  EXPECT_EQ(Frame(scene) & kRedrawAgain, kRedrawAgain) << "a still picture is drawn again";
  EXPECT_EQ(out_.At(10, 10), in_.At(10, 10)) << "no mask yet: the picture as it is";
  Frame(scene);
  EXPECT_TRUE(IsBlurredRoom(10, 10));
  EXPECT_TRUE(IsPerson(52, 40));
  EXPECT_GE(effect_.MasksMade(), 1u);
}

TEST_F(BackgroundEffectTest, TheMaskFollowsAMovingPersonWithinTwoFrames) {
  effect_.Use(BackgroundMode::kBlur, segmenter_, 50, nullptr);
  Frame(Scene{8, 20, 8});
  Frame(Scene{8, 20, 8});
  ASSERT_TRUE(IsPerson(16, 40));
  // The person steps to the right: one frame later (the mask of the frame before) and at most
  // two, the new place shows the person and the old one the blurred room.
  const Scene moved{60, 20, 8};
  Frame(moved);
  Frame(moved);
  EXPECT_TRUE(IsPerson(70, 40));
  EXPECT_TRUE(IsBlurredRoom(16, 40));
}

TEST_F(BackgroundEffectTest, AStillPictureIsDrawnAgainUntilTheMaskSettlesAndAgainWhenItChanges) {
  effect_.Use(BackgroundMode::kBlur, segmenter_, 50, nullptr);
  const Scene scene{40, 24, 16};
  int asked = 0;
  for (int i = 0; i < 10; ++i) asked += (Frame(scene) & kRedrawAgain) != 0;
  EXPECT_GE(asked, static_cast<int>(BackgroundEffect::kSettleMasks));
  EXPECT_LT(asked, 10) << "a settled mask asks for no more redraws";
  EXPECT_EQ(Frame(scene) & kRedrawAgain, 0);
  EXPECT_EQ(Frame(Scene{10, 24, 16}) & kRedrawAgain, kRedrawAgain) << "another picture settles anew";
  effect_.Restart();
  EXPECT_EQ(Frame(Scene{10, 24, 16}) & kRedrawAgain, kRedrawAgain) << "a restart forgets the mask";
  EXPECT_EQ(out_.At(0, 0), in_.At(0, 0));
}

TEST_F(BackgroundEffectTest, WhatItCannotDrawPassesThrough) {
  const Scene scene{40, 24, 16};
  effect_.Use(BackgroundMode::kPicture, segmenter_, 50, nullptr);  // no picture
  int32_t flags = 0;
  in_.Fill(scene);
  ASSERT_EQ(effect_.Process(0, &flags, &frames_.set), 1);
  EXPECT_EQ(out_.At(10, 10), in_.At(10, 10));
  effect_.Use(BackgroundMode::kNone, segmenter_, 50, nullptr);
  ASSERT_EQ(effect_.Process(0, &flags, &frames_.set), 1);
  EXPECT_EQ(out_.At(10, 10), in_.At(10, 10));
  EXPECT_EQ(segmenter_->calls.load(), 0) << "nothing to draw: the segmenter is not asked";

  // A segmenter that fails: counted, and the picture passes.
  segmenter_->fail = true;
  effect_.Use(BackgroundMode::kBlur, segmenter_, 50, nullptr);
  Frame(scene);
  Frame(scene);
  EXPECT_EQ(out_.At(10, 10), in_.At(10, 10));
  EXPECT_EQ(effect_.Failures(), 2u);
  EXPECT_EQ(effect_.MasksMade(), 0u);

  // Images of two sizes, or that cannot be read.
  EffectTestImage small(32, 16);
  TestFrameSet mixed(in_, small);
  EXPECT_EQ(effect_.Process(0, &flags, &mixed.set), 1);
  EXPECT_EQ(small.At(3, 3), in_.At(3, 3));
  EffectFrameSet empty{};
  EXPECT_EQ(effect_.Process(0, &flags, &empty), 0);
}

// The worker's part of a frame allocates nothing of its own: what it allocates are libyuv's
// scalers' row buffers, one a call (the frame shrunk for the segmenter, the mask scaled to the
// frame and to a quarter, the frame to a quarter, the blurred room back up).
TEST_F(BackgroundEffectTest, SteadyFramesAllocateOnlyTheScalersRowBuffers) {
  effect_.Use(BackgroundMode::kBlur, segmenter_, 50, nullptr);
  for (int i = 0; i < 6; ++i) Frame(Scene{40 + i % 2, 24, 16});
  constexpr int kFrames = 10;
  constexpr uint64_t kScalerCalls = 5;
  uint64_t allocations = 0;
  for (int i = 0; i < kFrames; ++i) {
    in_.Fill(Scene{40 + i % 2, 24, 16});  // a new mask for every frame
    int32_t flags = 0;
    {
      ScopedAllocationCount count;
      ASSERT_EQ(effect_.Process(0, &flags, &frames_.set), 1);
      allocations += count.Count();
    }
    ASSERT_TRUE(effect_.WaitForMasksForTest(++offered_, 5000));
  }
  std::printf("[ counted  ] %llu allocations in %d frames\n", static_cast<unsigned long long>(allocations),
              kFrames);
  EXPECT_LE(allocations, kFrames * kScalerCalls);
}

}  // namespace

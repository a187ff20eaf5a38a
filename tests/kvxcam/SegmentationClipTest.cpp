// The background effects with the real person-segmentation models on frames of a real clip
// (Megamind.avi from Debian's opencv-doc, fetched into a cache outside the tree by the test
// fixture) and on a generated room with nobody in it: what the mask takes for the person, what
// blur and replacement make of the room and the face, the soft focus on real faces, and a model
// that is missing or broken.
#include <gtest/gtest.h>

#include <cstdlib>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/kvxcam/EffectTestImage.h"
#include "tests/support/PictureFixtures.h"
#include "tools/kvxcam/BackgroundEffect.h"
#include "tools/kvxcam/PersonSegmenter.h"
#include "tools/kvxcam/SegmentationModel.h"
#include "tools/kvxcam/SoftFocusEffect.h"

namespace {

// Every `step`th frame of the clip (BGR, 720 x 528).
std::vector<cv::Mat> ClipFrames(int step) {
  cv::VideoCapture clip(KVX_TEST_CLIP);
  std::vector<cv::Mat> frames;
  cv::Mat frame;
  for (int i = 0; clip.read(frame); ++i) {
    if (i % step == 0) frames.push_back(frame.clone());
  }
  return frames;
}

// The largest face the frontal-face cascade finds in the whole frame: the face the face
// detector sees.
std::optional<cv::Rect> Face(const cv::Mat& bgr) {
  static cv::CascadeClassifier cascade("/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml");
  cv::Mat grey;
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  std::vector<cv::Rect> faces;
  cascade.detectMultiScale(grey, faces, 1.1, 4, 0, cv::Size(60, 60));
  if (faces.empty()) return std::nullopt;
  return *std::max_element(faces.begin(), faces.end(), [](auto& a, auto& b) { return a.area() < b.area(); });
}

std::shared_ptr<PersonSegmenter> LoadSegmenter() {
  std::string why;
  SegmentationModelFiles files{std::string(KVXCAM_TEST_MODEL_DIR) + "/" + kGeneralModelName,
                               std::string(KVXCAM_TEST_MODEL_DIR) + "/" + kLandscapeModelName};
  std::shared_ptr<PersonSegmenter> segmenter = DnnPersonSegmenter::Load(files, &why);
  EXPECT_TRUE(segmenter) << why;
  return segmenter;
}

// The person's share of each pixel of a BGR frame (CV_32FC1 at the frame's size).
cv::Mat MaskOf(PersonSegmenter& segmenter, const cv::Mat& bgr) {
  cv::Mat bgra;
  cv::Mat small;
  cv::Mat mask;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  cv::resize(bgra, small, segmenter.InputSize(static_cast<double>(bgr.cols) / bgr.rows), 0, 0,
             cv::INTER_AREA);
  EXPECT_TRUE(segmenter.Segment(small, mask));
  cv::resize(mask, mask, bgr.size(), 0, 0, cv::INTER_LINEAR);
  return mask;
}

double Sharpness(const cv::Mat& bgr, const cv::Mat& where) {
  cv::Mat grey;
  cv::Mat laplacian;
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  cv::Laplacian(grey, laplacian, CV_64F);
  cv::Scalar mean;
  cv::Scalar deviation;
  cv::meanStdDev(laplacian, mean, deviation, where);
  return deviation[0] * deviation[0];
}

// A frame as the library hands it to an effect (rows bottom-up), and back.
void ToEffectImage(const cv::Mat& bgr, EffectTestImage& image) {
  image.Fill([&](int x, int y) {
    const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
    return Bgrx{p[0], p[1], p[2], 0};
  });
}
cv::Mat FromEffectImage(EffectTestImage& image) {
  cv::Mat bgr(image.height(), image.width(), CV_8UC3);
  for (int y = 0; y < bgr.rows; ++y)
    for (int x = 0; x < bgr.cols; ++x) {
      const Bgrx p = image.At(x, y);
      bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(p.b, p.g, p.r);
    }
  return bgr;
}

// The frame through a background effect until its mask has settled (a still frame is drawn
// again, as the library does while the effect asks).
cv::Mat ThroughBackground(BackgroundEffect& effect, const cv::Mat& bgr) {
  EffectTestImage in(bgr.cols, bgr.rows);
  EffectTestImage out(bgr.cols, bgr.rows);
  ToEffectImage(bgr, in);
  TestFrameSet frames(in, out);
  effect.Restart();
  for (uint64_t drawn = 0;; ++drawn) {
    int32_t flags = 0;
    EXPECT_EQ(effect.Process(0, &flags, &frames.set), 1);
    if ((flags & kRedrawAgain) == 0 || drawn > 20) break;
    effect.WaitForMasksForTest(effect.MasksMade() + effect.Failures() + 1, 5000);
  }
  return FromEffectImage(out);
}

class SegmentationClipTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // OpenCV without its worker pool, as the face focus runs it: the pool (TBB) is not
    // instrumented, so the race detector would take its hand-overs for races.
    cv::setNumThreads(0);
    frames_ = new std::vector<cv::Mat>(ClipFrames(15));
  }
  static void TearDownTestSuite() { delete frames_; }
  static std::vector<cv::Mat>* frames_;
};
std::vector<cv::Mat>* SegmentationClipTest::frames_ = nullptr;

TEST_F(SegmentationClipTest, TheFaceTheDetectorFindsIsMostlyPerson) {
  ASSERT_GE(frames_->size(), 15u) << KVX_TEST_CLIP;
  std::shared_ptr<PersonSegmenter> segmenter = LoadSegmenter();
  ASSERT_TRUE(segmenter);
  int faces = 0;
  int mostlyPerson = 0;
  for (const cv::Mat& frame : *frames_) {
    const std::optional<cv::Rect> face = Face(frame);
    if (!face) continue;
    ++faces;
    const cv::Mat mask = MaskOf(*segmenter, frame);
    mostlyPerson += cv::mean(mask(*face) > 0.5)[0] / 255.0 > 0.7;
  }
  ASSERT_GE(faces, 10);
  EXPECT_GE(mostlyPerson * 10, faces * 9) << mostlyPerson << " of " << faces << " faces";
}

// A room drawn by the test: a wall with a window, shelves of books, a table, a plant; nobody.
cv::Mat EmptyRoom(int width, int height) {
  cv::Mat room(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y)
    room.row(y).setTo(cv::Scalar(150 + y * 60 / height, 170, 190 - y * 40 / height));
  cv::rectangle(room, cv::Rect(width / 10, height / 10, width / 4, height / 3), cv::Scalar(235, 215, 180),
                cv::FILLED);
  cv::line(room, {width / 10 + width / 8, height / 10}, {width / 10 + width / 8, height / 10 + height / 3},
           cv::Scalar(60, 60, 60), 4);
  for (int shelf = 0; shelf < 3; ++shelf) {
    const int y = height / 6 + shelf * height / 6;
    cv::rectangle(room, cv::Rect(width * 6 / 10, y, width / 3, height / 40 + 2), cv::Scalar(40, 70, 110),
                  cv::FILLED);
    for (int b = 0; b < 12; ++b) {
      const cv::Scalar colour((b * 53) % 255, (b * 97) % 255, (b * 151) % 255);
      cv::rectangle(room, cv::Rect(width * 6 / 10 + b * width / 38, y - height / 10, width / 45, height / 10),
                    colour, cv::FILLED);
    }
  }
  cv::rectangle(room, cv::Rect(0, height * 3 / 4, width, height / 4), cv::Scalar(30, 60, 100), cv::FILLED);
  cv::circle(room, {width / 2, height * 2 / 3}, height / 8, cv::Scalar(40, 140, 50), cv::FILLED);
  return room;
}

TEST_F(SegmentationClipTest, AGeneratedRoomWithNobodyInItIsMostlyBackground) {
  std::shared_ptr<PersonSegmenter> segmenter = LoadSegmenter();
  ASSERT_TRUE(segmenter);
  for (const cv::Size size : {cv::Size(640, 480), cv::Size(1280, 720)}) {  // each model
    const cv::Mat mask = MaskOf(*segmenter, EmptyRoom(size.width, size.height));
    EXPECT_LT(cv::mean(mask > 0.5)[0] / 255.0, 0.05) << size;
  }
}

// The room, for measuring: where the test's own mask (a segmenter apart from the effect's, which
// runs on the effect's thread) sees no person, kept `margin` pixels away from the person.
cv::Mat RoomOf(PersonSegmenter& segmenter, const cv::Mat& frame, int margin) {
  cv::Mat room = MaskOf(segmenter, frame) < 0.05;
  cv::erode(room, room,
            cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * margin + 1, 2 * margin + 1)));
  return room;
}

TEST_F(SegmentationClipTest, WithBlurTheRoomLosesItsSharpnessAndTheFaceKeepsIt) {
  std::shared_ptr<PersonSegmenter> segmenter = LoadSegmenter();
  std::shared_ptr<PersonSegmenter> measuring = LoadSegmenter();
  ASSERT_TRUE(segmenter && measuring);
  BackgroundEffect effect;
  effect.Use(BackgroundMode::kBlur, segmenter, 50, nullptr);
  int tried = 0;
  for (const cv::Mat& frame : *frames_) {
    const std::optional<cv::Rect> face = Face(frame);
    if (!face || tried == 4) continue;
    ++tried;
    const cv::Mat blurred = ThroughBackground(effect, frame);
    const cv::Mat room = RoomOf(*measuring, frame, 16);
    cv::Mat faceArea = cv::Mat::zeros(frame.size(), CV_8UC1);
    faceArea(*face).setTo(255);
    // At strength 50 the room keeps about a tenth of its sharpness; the face nearly all of it.
    EXPECT_LT(Sharpness(blurred, room), Sharpness(frame, room) * 0.25) << "frame with a face at " << *face;
    EXPECT_GT(Sharpness(blurred, faceArea), Sharpness(frame, faceArea) * 0.85) << *face;
  }
  EXPECT_EQ(tried, 4);
}

TEST_F(SegmentationClipTest, WithAPictureTheRoomIsThePicture) {
  std::shared_ptr<PersonSegmenter> segmenter = LoadSegmenter();
  std::shared_ptr<PersonSegmenter> measuring = LoadSegmenter();
  ASSERT_TRUE(segmenter && measuring);
  // Bands of colour, 60 pixels wide, as tall as the frame: filling the 720 x 528 frame keeps
  // them as they are.
  auto picture = std::make_shared<cv::Mat>(528, 720, CV_8UC4);
  for (int x = 0; x < 720; ++x)
    picture->col(x).setTo(cv::Scalar((x / 60) * 20, 255 - (x / 60) * 20, (x / 60) % 2 * 200, 255));
  BackgroundEffect effect;
  effect.Use(BackgroundMode::kPicture, segmenter, 50, picture);
  const cv::Mat& frame = (*frames_)[4];
  const cv::Mat replaced = ThroughBackground(effect, frame);
  // Where the room lies well away from the person, the pixels are the picture's.
  const cv::Mat farRoom = RoomOf(*measuring, frame, 16);
  int room = 0;
  int fromPicture = 0;
  for (int y = 0; y < frame.rows; ++y)
    for (int x = 0; x < frame.cols; ++x) {
      if (!farRoom.at<uint8_t>(y, x)) continue;
      ++room;
      const cv::Vec3b p = replaced.at<cv::Vec3b>(y, x);
      const cv::Vec4b q = picture->at<cv::Vec4b>(y, x);
      fromPicture += p[0] == q[0] && p[1] == q[1] && p[2] == q[2];
    }
  ASSERT_GT(room, frame.total() / 4);
  EXPECT_GT(fromPicture, room * 95 / 100) << fromPicture << " of " << room;
}

// A half of the face (the left, the right) stays sharp when it keeps at least half of its
// sharpness: a blurred one keeps a twentieth or less. The soft focus's own detection (at the
// face tracking's scale) misses now and then where the whole frame's finds a face, so one face
// in ten may be missed; a finder at too coarse a scale (160 pixels wide) misses one in five
// of these and blurs half of the face.
TEST_F(SegmentationClipTest, TheSoftFocusKeepsTheFaceTheDetectorFindsSharp) {
  int faces = 0;
  int sharp = 0;
  for (const cv::Mat& frame : *frames_) {
    const std::optional<cv::Rect> face = Face(frame);
    if (!face) continue;
    ++faces;
    SoftFocusEffect effect;
    EffectTestImage in(frame.cols, frame.rows);
    EffectTestImage out(frame.cols, frame.rows);
    ToEffectImage(frame, in);
    TestFrameSet frames(in, out);
    int32_t flags = 0;
    for (uint64_t i = 1; i <= 3; ++i) {
      ASSERT_EQ(effect.Process(0, &flags, &frames.set), 1);
      ASSERT_TRUE(effect.WaitForFindingsForTest(i, 5000));
    }
    ASSERT_EQ(effect.Process(0, &flags, &frames.set), 1);
    const cv::Mat soft = FromEffectImage(out);
    bool bothSharp = true;
    for (const cv::Rect half :
         {cv::Rect(face->x, face->y, face->width / 2, face->height),
          cv::Rect(face->x + face->width / 2, face->y, face->width / 2, face->height)}) {
      cv::Mat where = cv::Mat::zeros(frame.size(), CV_8UC1);
      where(half).setTo(255);
      const double kept = Sharpness(soft, where) / Sharpness(frame, where);
      bothSharp = bothSharp && kept >= 0.5;
      if (kept < 0.5)
        std::printf("face %s: the half from x %d keeps %.2f of its sharpness\n",
                    cv::format("%dx%d+%d+%d", face->width, face->height, face->x, face->y).c_str(), half.x,
                    kept);
    }
    sharp += bothSharp;
  }
  ASSERT_GE(faces, 10);
  EXPECT_GE(sharp * 10, faces * 9) << sharp << " of " << faces << " faces kept sharp";
}

TEST(SegmentationModelTest, AMissingOrBrokenModelIsRefusedInWords) {
  TempDir dir;
  setenv("KVXCAM_MODEL_DIR", dir.Path("").c_str(), 1);
  std::string why;
  EXPECT_FALSE(FindSegmentationModels(&why));
  EXPECT_NE(why.find("not installed"), std::string::npos) << why;
  EXPECT_NE(why.find(dir.Path("")), std::string::npos) << "where it looked: " << why;
  // Files of the models' names that are no models.
  WriteFile(dir.Path(kGeneralModelName), {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'e', 'l'});
  WriteFile(dir.Path(kLandscapeModelName), {0x08, 0x07});
  const std::optional<SegmentationModelFiles> files = FindSegmentationModels(&why);
  unsetenv("KVXCAM_MODEL_DIR");
  ASSERT_TRUE(files);
  EXPECT_FALSE(DnnPersonSegmenter::Load(*files, &why));
  EXPECT_NE(why.find(kGeneralModelName), std::string::npos) << why;
  EXPECT_NE(why.find("did not load"), std::string::npos) << why;
}

}  // namespace

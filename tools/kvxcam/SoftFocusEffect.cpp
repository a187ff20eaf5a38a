/*
 * Blurs each picture and lays the unblurred face area back over it, while a second thread searches
 * small grey copies for the face. Process offers a copy to the finder, blurs, then asks SharpArea
 * for the newest box, which may come from an earlier picture. The two threads share job_, face_
 * and the flags under mutex_; finderBusy_ reserves job_ for the finder, so a detection runs
 * without the lock.
 */
#include "tools/kvxcam/SoftFocusEffect.h"

#include <libyuv.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <string>
#include <vector>

#include "tools/kvxcam/EffectImage.h"

namespace {

constexpr const char* kCascadeName = "haarcascade_frontalface_default.xml";

std::string FindCascade() {
  for (const char* directory : {KVXCAM_CASCADE_DIR, "/usr/share/opencv4/haarcascades"}) {
    const std::string path = std::string(directory) + "/" + kCascadeName;
    if (std::ifstream(path).good()) return path;
  }
  return {};
}

// The cascade, loaded on the finder's thread at its first picture. Without opencv-data it finds
// nothing, and the centre stays sharp.
SoftFocusEffect::FaceFinder CascadeFinder() {
  // std::function copies its callable, so the classifier and the flag sit behind shared pointers
  // that all copies of the lambda use.
  auto cascade = std::make_shared<cv::CascadeClassifier>();
  auto tried = std::make_shared<bool>(false);
  return [cascade, tried](const cv::Mat& grey) -> std::optional<cv::Rect> {
    // Marked before the load, so a missing cascade is looked for once and not at every picture.
    if (!*tried) {
      *tried = true;
      const std::string path = FindCascade();
      if (!path.empty()) cascade->load(path);
    }
    if (cascade->empty()) return std::nullopt;
    std::vector<cv::Rect> faces;
    cascade->detectMultiScale(grey, faces, 1.1, 4, 0, cv::Size(32, 32));
    if (faces.empty()) return std::nullopt;
    return *std::max_element(faces.begin(), faces.end(),
                             [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
  };
}

float Mix(float from, float to, float share) { return from + (to - from) * share; }

}  // namespace

SoftFocusEffect::SoftFocusEffect(FaceFinder finder) : finder_(finder ? std::move(finder) : CascadeFinder()) {}

SoftFocusEffect::~SoftFocusEffect() {
  {
    // Set under the lock, or the finder could miss it between testing its condition and going to
    // sleep. A detection under way ends before the join returns.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (finderThread_.joinable()) finderThread_.join();
}

int32_t SoftFocusEffect::Restart() {
  std::lock_guard<std::mutex> lock(mutex_);
  face_.reset();
  return 0;
}

SoftFocusEffect::FaceArea SoftFocusEffect::SharpArea() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A face expires only when the area is asked for; the finder never clears one it no longer sees.
  if (face_ && std::chrono::steady_clock::now() - lastSeen_ > kHoldTime) face_.reset();
  return face_ ? *face_ : kCentre;
}

bool SoftFocusEffect::WaitForFindingsForTest(uint64_t count, int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return findings_ >= count; });
}

void SoftFocusEffect::OfferToFinder(const cv::Mat& stored, bool bottomUp) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tested before the scaling, so a dropped picture costs little. Only this method sets
    // finderBusy_, so an idle finder stays idle until the hand-over below.
    if (finderBusy_) return;  // the finder is still on an older picture: this one is dropped
    if (!finderThread_.joinable()) finderThread_ = std::thread([this] { FinderLoop(); });
  }
  // Keeps the picture's shape: 1280 x 720 gives 720 * 240 / 1280 = 135 rows. One row is the least,
  // since resize refuses an empty size.
  const int height = std::max(1, stored.rows * kFinderWidth / stored.cols);
  cv::resize(stored, small_, cv::Size(kFinderWidth, height), 0, 0, cv::INTER_NEAREST);
  cv::cvtColor(small_, grey_, cv::COLOR_BGRA2GRAY);
  if (bottomUp) cv::flip(grey_, grey_, 0);
  cv::equalizeHist(grey_, grey_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(job_, grey_);  // the finder is idle, so neither image is in use
    jobReady_ = true;
    finderBusy_ = true;
  }
  wake_.notify_all();
}

void SoftFocusEffect::FinderLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || jobReady_; });
    if (stop_) return;
    jobReady_ = false;
    const cv::Size size = job_.size();
    // job_ is read without the lock from here: finderBusy_ is still true, so OfferToFinder returns
    // before it touches the image.
    lock.unlock();
    std::optional<cv::Rect> found;
    try {
      found = finder_(job_);
    } catch (const cv::Exception&) {
      // An OpenCV failure counts as no face; an exception leaving the thread would end the
      // program.
      found.reset();
    }
    lock.lock();
    if (found && size.width > 0 && size.height > 0) {
      // Fractions free the box from the copy's size: x = 60 of 240 is 0.25, which Process turns
      // into 320 of 1280.
      const FaceArea seen{
          static_cast<float>(found->x) / size.width, static_cast<float>(found->y) / size.height,
          static_cast<float>(found->width) / size.width, static_cast<float>(found->height) / size.height};
      // Near the last face: eased towards the new box, so the sharp area does not jitter;
      // elsewhere (another face, a jump): taken at once.
      const bool near =
          face_ && std::abs(seen.x - face_->x) < face_->width && std::abs(seen.y - face_->y) < face_->height;
      // With y unchanged, x at 0.40 and width 0.20, a new x of 0.50 is within one width and gives
      // 0.45; a new x of 0.70 is taken as it is.
      if (near) {
        face_ = FaceArea{Mix(face_->x, seen.x, 0.5f), Mix(face_->y, seen.y, 0.5f),
                         Mix(face_->width, seen.width, 0.5f), Mix(face_->height, seen.height, 0.5f)};
      } else {
        face_ = seen;
      }
      lastSeen_ = std::chrono::steady_clock::now();
    }
    // Done for an empty result too, or the finder would stay busy and each later picture would be
    // dropped.
    ++findings_;
    finderBusy_ = false;
    wake_.notify_all();
  }
}

void SoftFocusEffect::Blur(const cv::Mat& source, cv::Mat& destination) {
  const cv::Size quarter(std::max(1, source.cols / 4), std::max(1, source.rows / 4));
  cv::resize(source, blurSmall_, quarter, 0, 0, cv::INTER_AREA);
  // A sigma of 2.5 on the quarter-size copy spreads like about 10 pixels of the full picture, for
  // far less work.
  cv::GaussianBlur(blurSmall_, blurSmall_, cv::Size(0, 0), 2.5);
  // The destination already has this size and type, so resize writes into the caller's pixels and
  // allocates no new image.
  cv::resize(blurSmall_, destination, destination.size(), 0, 0, cv::INTER_LINEAR);
}

void SoftFocusEffect::BlendSharp(const cv::Mat& source, cv::Mat& destination, const cv::Rect& box) {
  // The mask, 1 on the face and 0 on the background with a soft rim, depends only on the box.
  if (box != maskBox_) {
    maskBox_ = box;
    mask_.create(box.size(), CV_32FC1);
    mask_.setTo(0.0f);
    // A box of 200 x 300 gets a rim of 24 and an ellipse with half-axes 76 and 126, so the blur
    // below, with sigma 12, has mostly faded at the box's edge.
    const float rim = std::max(2.0f, std::min(box.width, box.height) * 0.12f);
    const cv::Size axes(std::max(1, static_cast<int>(box.width / 2 - rim)),
                        std::max(1, static_cast<int>(box.height / 2 - rim)));
    cv::ellipse(mask_, cv::Point(box.width / 2, box.height / 2), axes, 0.0, 0.0, 360.0, cv::Scalar(1.0),
                cv::FILLED);
    cv::GaussianBlur(mask_, mask_, cv::Size(0, 0), rim / 2);
    cv::subtract(cv::Scalar(1.0), mask_, inverseMask_);
  }
  const cv::Mat sharp = source(box);
  cv::Mat soft = destination(box);
  // The soft view is an input as well, so the blend goes to its own image first; copyTo then
  // writes through the view into the destination.
  cv::blendLinear(sharp, soft, mask_, inverseMask_, blended_);
  blended_.copyTo(soft);
}

int32_t SoftFocusEffect::Process(int32_t, int32_t*, EffectFrameSet* set) {
  EffectImage in;
  EffectImage out;
  if (!ReadEffectFrameSet(set, &in, &out)) return 0;
  if (in.width != out.width || in.height != out.height || in.bottomUp != out.bottomUp) {
    // Not a frame pair the library makes; passed through rather than guessed at.
    const int width = std::min(in.width, out.width);
    const int height = std::min(in.height, out.height);
    // ARGBCopy answers 0 on success, which the comparison turns into this method's 1.
    return libyuv::ARGBCopy(in.Row(0), in.RowStep(), out.Row(0), out.RowStep(), width, height) == 0;
  }
  try {
    // Both Mats wrap the frame's memory without a copy, so drawing into the destination fills the
    // output frame itself.
    const cv::Mat source(in.height, in.width, CV_8UC4, in.pixels, static_cast<size_t>(in.stride));
    cv::Mat destination(out.height, out.width, CV_8UC4, out.pixels, static_cast<size_t>(out.stride));
    OfferToFinder(source, in.bottomUp);
    Blur(source, destination);
    // The face box grown to take in hair and chin, in stored rows.
    const FaceArea face = SharpArea();
    const float grow = 0.35f;
    // Each side grows by 35 % of the face: kCentre, x 0.36 and width 0.28, spans 0.262 to 0.738,
    // or columns 335 to 945 of 1280.
    const float left = (face.x - face.width * grow) * in.width;
    const float right = (face.x + face.width * (1 + grow)) * in.width;
    float top = (face.y - face.height * grow) * in.height;
    float bottom = (face.y + face.height * (1 + grow)) * in.height;
    // The face counts rows from the top: in 720 rows, 100 to 400 becomes stored rows 320 to 620.
    if (in.bottomUp) {
      const float storedTop = in.height - bottom;
      bottom = in.height - top;
      top = storedTop;
    }
    // The intersection cuts off what grew past the picture; taking a view beyond the image's edge
    // would throw.
    const cv::Rect box =
        cv::Rect(cv::Point(static_cast<int>(left), static_cast<int>(top)),
                 cv::Point(static_cast<int>(std::ceil(right)), static_cast<int>(std::ceil(bottom)))) &
        cv::Rect(0, 0, in.width, in.height);
    if (box.width > 0 && box.height > 0) BlendSharp(source, destination, box);
    return 1;
  } catch (const cv::Exception&) {
    return 0;
  }
}

#include "FaceFocusRenderer.h"

#include <libyuv.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <opencv2/imgproc.hpp>

#include "platform/InstalledData.h"
#include "platform/Os.h"

#ifndef KVX_OPENCV_DATA_DIR
#define KVX_OPENCV_DATA_DIR "/usr/share/opencv4/haarcascades"
#endif

namespace {

constexpr char kCascadeName[] = "haarcascade_frontalface_default.xml";

void CopyRows(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height, int32_t stride) {
  if (source == destination) return;
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(destination + static_cast<size_t>(y) * stride, source + static_cast<size_t>(y) * stride,
                rowBytes);
  }
}

// Scales each colour byte of `rect` by `shade`'s bytes / 255 from `source` into `destination`.
// libyuv's vector rows take widths in multiples of 4 pixels and its portable row the rest, so
// each band is split that way.
void Shade(const cv::Mat& source, cv::Mat& destination, const cv::Rect& rect, uint32_t shade) {
  const int whole = rect.width & ~3;
  const int rest = rect.width - whole;
  auto run = [&](int x, int w) {
    libyuv::ARGBShade(source.ptr(rect.y, x), static_cast<int>(source.step), destination.ptr(rect.y, x),
                      static_cast<int>(destination.step), w, rect.height, shade);
  };
  if (whole > 0) run(rect.x, whole);
  if (rest > 0) run(rect.x + whole, rest);
}

// The part of `rect` inside an image of `size`.
cv::Rect Clip(const cv::Rect& rect, const cv::Size& size) {
  return rect & cv::Rect(0, 0, size.width, size.height);
}

}  // namespace

FaceFocusRenderer::FaceFocusRenderer(std::string cascadePath, DetectionMode mode)
    : cascadePath_(std::move(cascadePath)), mode_(mode) {}

FaceFocusRenderer::~FaceFocusRenderer() = default;

std::string FaceFocusRenderer::FindCascade() {
  // The copy installed with the library first (on Windows: beside the component's DLL), then
  // the system's.
  if (std::string installed = InstalledDataFile(kCascadeName); !installed.empty()) return installed;
  const char* directories[] = {KVX_OPENCV_DATA_DIR, "/usr/share/opencv4/haarcascades",
                               "/usr/local/share/opencv4/haarcascades", "/usr/share/opencv/haarcascades",
                               "/usr/local/share/opencv/haarcascades"};
  for (const char* directory : directories) {
    std::string path = std::string(directory) + "/" + kCascadeName;
    if (std::ifstream(path).good()) return path;
  }
  return std::string();
}

bool FaceFocusRenderer::EnsureCascade() {
  if (state_ == CascadeState::kNotTried) {
    // Tried once: a missing cascade is not looked for again on every frame.
    state_ = CascadeState::kMissing;
    if (cascadePath_.empty()) cascadePath_ = FindCascade();
    // The pictures here are small: OpenCV's worker pool would cost more CPU than it saves, and
    // the detector has its own thread. (The setting is OpenCV's, for the whole process.)
    cv::setNumThreads(0);
    cv::CascadeClassifier cascade;
    if (!cascadePath_.empty() && cascade.load(cascadePath_) && !cascade.empty()) {
      detector_ = std::make_unique<FaceDetector>(std::move(cascade), mode_ == DetectionMode::kThread);
      state_ = CascadeState::kLoaded;
    }
  }
  return state_ == CascadeState::kLoaded;
}

void FaceFocusRenderer::Shrink(const cv::Mat& frame) {
  scale_ =
      frame.cols > kDetectWidth ? static_cast<float>(kDetectWidth) / static_cast<float>(frame.cols) : 1.0f;
  const cv::Size smallSize(std::max(1, static_cast<int>(frame.cols * scale_)),
                           std::max(1, static_cast<int>(frame.rows * scale_)));
  if (grey_.size() != smallSize) flow_.Clear();  // a new frame size: nothing to follow from
  // Nearest samples: the only one of OpenCV's shrinks that needs no working memory of its own
  // (the others allocate their tables on every call), and the detector and the flow do as well
  // on it here as on a linear one.
  cv::resize(frame, small_, smallSize, 0, 0, cv::INTER_NEAREST);
  cv::cvtColor(small_, grey_, cv::COLOR_BGRA2GRAY);
  cv::flip(grey_, grey_, 0);  // stored bottom-up: the cascade wants the picture upright
}

namespace {

cv::Rect2f ToSmall(const FaceBox& box, float scale) {
  return cv::Rect2f(box.x * scale, box.y * scale, box.width * scale, box.height * scale);
}

FaceBox ToFrame(const cv::Rect2f& box, float scale) {
  return FaceBox{box.x / scale, box.y / scale, box.width / scale, box.height / scale};
}

}  // namespace

void FaceFocusRenderer::Follow() {
  const double difference = flow_.MeanDifference(grey_);
  cut_ = difference > kCutDifference;
  lostBox_ = false;
  slipping_ = false;
  if (!tracker_.HasFace()) {
    flow_.SetPicture(grey_);
    return;
  }
  cv::Rect2f box = ToSmall(tracker_.Box(), scale_);
  const bool followed = flow_.Follow(grey_, &box);
  if (followed) tracker_.Move(ToFrame(box, scale_));
  lostBox_ = !followed;
  slipping_ = followed && flow_.KeptShare() < kSlipShare;
}

FaceFocusRenderer::Look FaceFocusRenderer::LookNeeded() {
  const uint32_t sinceLook = frameCount_ - lastLook_;
  if (!looked_) return Look::kSearch;
  if (!tracker_.HasFace()) return sinceLook >= kSearchEvery ? Look::kSearch : Look::kNone;
  // The box is lost or the scene changed: searched at once, unless a look is still on its way.
  const bool urgent = cut_ || lostBox_;
  if (urgent) doubt_ = true;
  if (awaiting_ && !cut_) return Look::kNone;
  if (doubt_) return (urgent || sinceLook >= kSearchEvery) ? Look::kSearch : Look::kNone;
  if (frameCount_ - lastSearch_ >= kRescanEvery) return Look::kSearch;
  if (sinceLook >= kCheckEvery || (slipping_ && sinceLook >= kSlipEvery)) return Look::kCheck;
  return Look::kNone;
}

FaceDetector::Area FaceFocusRenderer::CheckArea() {
  // Around the box by half its size on each side, for faces from 0.7 to 1.5 times its size.
  const cv::Rect2f box = ToSmall(tracker_.Box(), scale_);
  const float side = std::max(box.width, box.height);
  FaceDetector::Area area;
  area.rect = cv::Rect(cv::Rect2f(box.x - side / 2, box.y - side / 2, box.width + side, box.height + side));
  const int smallest = std::max(FaceDetector::kMinFace * 3 / 4, static_cast<int>(side * 0.7f));
  area.minFace = cv::Size(smallest, smallest);
  const int largest = std::max(smallest + 1, static_cast<int>(side * 1.5f));
  area.maxFace = cv::Size(largest, largest);
  return area;
}

uint64_t FaceFocusRenderer::Detections() {
  std::lock_guard<std::mutex> hold(lock_);
  return detector_ ? detector_->Detections() : 0;
}

double FaceFocusRenderer::DetectionCpuMs() {
  std::lock_guard<std::mutex> hold(lock_);
  return detector_ ? detector_->DetectionCpuMs() : 0.0;
}

cv::Rect2f CarryDetection(const cv::Rect2f& detected, const cv::Rect2f& then, const cv::Rect2f& now) {
  if (then.width <= 0 || then.height <= 0) return detected;
  const float sx = now.width / then.width, sy = now.height / then.height;
  const cv::Point2f shift = (now.tl() + cv::Point2f(now.width, now.height) * 0.5f) -
                            (then.tl() + cv::Point2f(then.width, then.height) * 0.5f);
  const cv::Point2f centre = detected.tl() + cv::Point2f(detected.width, detected.height) * 0.5f + shift;
  const float w = detected.width * sx, h = detected.height * sy;
  return cv::Rect2f(centre.x - w / 2, centre.y - h / 2, w, h);
}

void FaceFocusRenderer::TakeDetection(const FaceDetector::Result& result) {
  // A detection the thread made on a picture from before tracking started afresh says nothing
  // about this one.
  if (static_cast<int32_t>(result.frame - freshFrame_) < 0) return;
  if (result.frame == awaitedFrame_) awaiting_ = false;  // the newest look handed over is answered
  if (!result.found) {
    // A face that was not found where it was followed is looked for everywhere next.
    doubt_ = tracker_.HasFace();
    tracker_.Update(false, FaceBox{});
    if (!tracker_.HasFace()) doubt_ = false;
    return;
  }
  doubt_ = false;
  cv::Rect2f face(result.face);
  const Submission& then = submissions_[result.frame % kSubmissions];
  if (result.frame != frameCount_ && then.frame == result.frame && then.hasFace && tracker_.HasFace())
    face = CarryDetection(face, then.box, ToSmall(tracker_.Box(), scale_));
  tracker_.Update(true, ToFrame(face, scale_), kDetectionShare);
}

void FaceFocusRenderer::Detect() {
  const uint32_t frame = frameCount_;
  FaceDetector::Result result;
  if (detector_->Threaded() && detector_->TakeResult(&result)) TakeDetection(result);
  const Look look = LookNeeded();
  if (look == Look::kNone) return;
  const FaceDetector::Area area = look == Look::kCheck ? CheckArea() : FaceDetector::Area{};
  looked_ = true;
  lastLook_ = frame;
  if (look == Look::kSearch) lastSearch_ = frame;
  if (!detector_->Threaded()) {
    TakeDetection(detector_->Detect(grey_, frame, area));
    return;
  }
  // The detector gets the newest frame when a look is due; the flow carries the box between.
  detector_->Submit(grey_, frame, area);
  awaiting_ = true;
  awaitedFrame_ = frame;
  Submission& submitted = submissions_[frame % kSubmissions];
  submitted.frame = frame;
  submitted.hasFace = tracker_.HasFace();
  submitted.box = submitted.hasFace ? ToSmall(tracker_.Box(), scale_) : cv::Rect2f();
}

bool FaceFocusRenderer::AfterRest() {
  const uint32_t now = TickCount();
  const bool longGap = !seenFrame_ || now - lastFrameTick_ >= kRestMs;  // unsigned: wraps safely
  const bool afterRest = longGap || lastGapLong_;
  seenFrame_ = true;
  lastFrameTick_ = now;
  lastGapLong_ = longGap;
  return afterRest;
}

void FaceFocusRenderer::StartAfresh() {
  tracker_.Reset();
  freshFrame_ = frameCount_;
  flow_.SetPicture(grey_);  // the next frame is followed from this one
  if (detector_->Threaded()) {
    FaceDetector::Result stale;
    (void)detector_->TakeResult(&stale);  // made on a picture from before the rest
  }
  // A look still on its way answers for a picture from before the rest: none is awaited now.
  awaiting_ = false;
  doubt_ = false;
  looked_ = true;
  lastLook_ = lastSearch_ = frameCount_;
  TakeDetection(detector_->Detect(grey_, frameCount_));
}

void FaceFocusRenderer::Draw(const cv::Mat& source, cv::Mat& destination) {
  const FaceBox& box = tracker_.Box();
  // The box counts rows from the picture's top; the frame stores its bottom row first.
  const int left = static_cast<int>(box.x);
  const int width = static_cast<int>(box.width);
  const int height = static_cast<int>(box.height);
  const int top = source.rows - (static_cast<int>(box.y) + height);
  const cv::Rect face = Clip(cv::Rect(left, top, width, height), source.size());
  // Each colour byte scaled by kDarkenPercent (as 153 / 255), the fourth byte by 255 / 255: kept.
  constexpr uint32_t keep = (255 * kDarkenPercent + 50) / 100;
  constexpr uint32_t shade = 0xFF000000u | keep << 16 | keep << 8 | keep;
  // The four bands around the face are darkened from the source, the face itself copied.
  const cv::Rect bands[] = {
      cv::Rect(0, 0, source.cols, face.y),
      cv::Rect(0, face.y + face.height, source.cols, source.rows - face.y - face.height),
      cv::Rect(0, face.y, face.x, face.height),
      cv::Rect(face.x + face.width, face.y, source.cols - face.x - face.width, face.height)};
  for (const cv::Rect& band : bands) {
    const cv::Rect b = Clip(band, source.size());
    if (b.area() > 0) Shade(source, destination, b, shade);
  }
  if (face.area() > 0) {
    if (source.data != destination.data) source(face).copyTo(destination(face));
    cv::rectangle(destination, face, cv::Scalar(255, 255, 255, 255), 2);
  }
}

bool FaceFocusRenderer::Render(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                               int32_t stride) {
  if (source == nullptr || destination == nullptr || width <= 0 || height <= 0) return false;
  if (static_cast<int64_t>(stride) < static_cast<int64_t>(width) * 4) return false;
  std::lock_guard<std::mutex> hold(lock_);
  try {
    if (!EnsureCascade()) {
      CopyRows(source, destination, width, height, stride);
      return false;
    }
    const cv::Mat in(height, width, CV_8UC4, const_cast<uint8_t*>(source), static_cast<size_t>(stride));
    cv::Mat out(height, width, CV_8UC4, destination, static_cast<size_t>(stride));
    Shrink(in);
    if (AfterRest()) {
      StartAfresh();
    } else {
      Follow();
      Detect();
    }
    ++frameCount_;
    if (tracker_.HasFace()) {
      Draw(in, out);
    } else {
      CopyRows(source, destination, width, height, stride);
    }
    return true;
  } catch (...) {
    // An OpenCV error leaves the picture as it came.
    CopyRows(source, destination, width, height, stride);
    return false;
  }
}

/*
 * Holds one face box steady across detections: it blends in a detection that overlaps the box,
 * jumps to one that does not, and drops the box after more than kHoldFrames misses in a row.
 */
#include "FaceTracker.h"

#include <algorithm>

namespace {

bool Overlaps(const FaceBox& a, const FaceBox& b) {
  const float left = std::max(a.x, b.x);
  const float right = std::min(a.x + a.width, b.x + b.width);
  const float top = std::max(a.y, b.y);
  const float bottom = std::min(a.y + a.height, b.y + b.height);
  return right > left && bottom > top;
}

float Blend(float from, float to, float share) { return from + share * (to - from); }

}  // namespace

void FaceTracker::Update(bool found, const FaceBox& detection, float share) {
  if (!found) {
    if (hasFace_ && ++misses_ > kHoldFrames) Reset();
    return;
  }
  misses_ = 0;
  if (!hasFace_ || !Overlaps(box_, detection)) {
    box_ = detection;
  } else {
    // With a share of 0.6, an x of 100 and a detection at 110 give 106.
    box_ = {Blend(box_.x, detection.x, share), Blend(box_.y, detection.y, share),
            Blend(box_.width, detection.width, share), Blend(box_.height, detection.height, share)};
  }
  hasFace_ = true;
}

void FaceTracker::Move(const FaceBox& moved) {
  // misses_ is left as it is, so motion alone cannot hold a face past its allowed misses.
  if (hasFace_) box_ = moved;
}

void FaceTracker::Reset() {
  hasFace_ = false;
  box_ = FaceBox{};
  misses_ = 0;
}

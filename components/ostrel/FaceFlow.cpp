/*
 * Estimates how a box moved and grew between two pictures from the medians of tracked points.
 * SetPicture only stores a picture, and Follow builds its pyramid when it is first needed; after
 * that each Follow hands its own pyramid on to the next call. MeanDifference compares with the
 * stored picture, so it has to run before Follow or SetPicture replaces that.
 */
#include "FaceFlow.h"

#include <algorithm>
#include <cmath>

namespace {

const cv::Size kWindowSize(FaceFlow::kWindow, FaceFlow::kWindow);

// The median of `v` (reordered).
float Median(std::vector<float>& v) {
  // With an even count this is the upper middle value, index 2 of 4. The vector must not be empty.
  const size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
  return v[mid];
}

}  // namespace

void FaceFlow::SetPicture(const cv::Mat& grey) {
  grey.copyTo(previousGrey_);
  hasPicture_ = true;
  previousBuilt_ = false;
}

bool FaceFlow::Follow(const cv::Mat& grey, cv::Rect2f* box) {
  // Derivatives are kept in the pyramids, so that following needs no working images of its own.
  if (hasPicture_ && !previousBuilt_)
    cv::buildOpticalFlowPyramid(previousGrey_, previous_, kWindowSize, kLevels, true);
  cv::buildOpticalFlowPyramid(grey, current_, kWindowSize, kLevels, true);
  if (lucasKanade_.empty())
    lucasKanade_ = cv::SparsePyrLKOpticalFlow::create(
        kWindowSize, kLevels, cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 0.03));
  bool followed = false;
  keptShare_ = 0;
  if (hasPicture_ && previous_[0].size() == current_[0].size() && box->width >= 4 && box->height >= 4) {
    start_.clear();
    for (int i = 0; i < kGrid; ++i) {
      for (int j = 0; j < kGrid; ++j) {
        // With 6 points and a share of 0.5, a box 60 wide gets points from 17.5 to 42.5 from its
        // left edge, 5 apart.
        start_.emplace_back(box->x + box->width * (0.5f + kInner * ((j + 0.5f) / kGrid - 0.5f)),
                            box->y + box->height * (0.5f + kInner * ((i + 0.5f) / kGrid - 0.5f)));
      }
    }
    const cv::TermCriteria stop(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 0.03);
    cv::calcOpticalFlowPyrLK(previous_, current_, start_, moved_, status_, error_, kWindowSize, kLevels, stop,
                             0, 0.005);
    cv::calcOpticalFlowPyrLK(current_, previous_, moved_, back_, backStatus_, error_, kWindowSize, kLevels,
                             stop, 0, 0.005);
    dx_.clear();
    dy_.clear();
    std::vector<size_t>& kept = kept_;
    kept.clear();
    for (size_t k = 0; k < start_.size(); ++k) {
      if (!status_[k] || !backStatus_[k]) continue;
      const cv::Point2f d = back_[k] - start_[k];
      if (d.x * d.x + d.y * d.y > 1.0f) continue;  // did not come back: not a reliable point
      kept.push_back(k);
      dx_.push_back(moved_[k].x - start_[k].x);
      dy_.push_back(moved_[k].y - start_[k].y);
    }
    keptShare_ = static_cast<float>(kept.size()) / static_cast<float>(start_.size());
    // At least 9 of the 36 points must survive, which also keeps dx_ and dy_ from being empty for
    // Median.
    if (kept.size() >= start_.size() / 4) {
      ratio_.clear();
      for (size_t a = 0; a < kept.size(); ++a) {
        // Only every third partner is paired: 36 kept points give at most 222 ratios instead of
        // 630.
        for (size_t b = a + 1; b < kept.size(); b += 3) {
          const float before = static_cast<float>(cv::norm(start_[kept[a]] - start_[kept[b]]));
          const float after = static_cast<float>(cv::norm(moved_[kept[a]] - moved_[kept[b]]));
          if (before > 1.0f) ratio_.push_back(after / before);
        }
      }
      const float scale = ratio_.empty() ? 1.0f : std::clamp(Median(ratio_), 0.8f, 1.25f);
      // The centre is taken before the size changes: x 10, width 40, shift 3 and scale 1.1 give
      // centre 33, width 44 and x 11.
      const float cx = box->x + box->width / 2 + Median(dx_);
      const float cy = box->y + box->height / 2 + Median(dy_);
      box->width *= scale;
      box->height *= scale;
      box->x = cx - box->width / 2;
      box->y = cy - box->height / 2;
      followed = true;
    }
  }
  // Done even when following failed, so the next call starts from this picture.
  std::swap(previous_, current_);
  grey.copyTo(previousGrey_);
  hasPicture_ = true;
  previousBuilt_ = true;
  return followed;
}

double FaceFlow::MeanDifference(const cv::Mat& grey) const {
  if (!hasPicture_ || previousGrey_.size() != grey.size() || grey.empty()) return -1;
  return cv::norm(grey, previousGrey_, cv::NORM_L1) / static_cast<double>(grey.total());
}

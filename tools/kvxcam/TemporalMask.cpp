/*
 * Blends the kept mask towards the new one, pixel by pixel and in place.
 */
#include "tools/kvxcam/TemporalMask.h"

#include <cmath>

void SmoothMaskInTime(const cv::Mat& current, cv::Mat& steady) {
  if (steady.size() != current.size() || steady.type() != CV_32FC1) {
    current.copyTo(steady);
    return;
  }
  for (int y = 0; y < current.rows; ++y) {
    const float* now = current.ptr<float>(y);
    float* kept = steady.ptr<float>(y);
    for (int x = 0; x < current.cols; ++x) {
      // A new 0.8 gives 0.6 here and a share of 0.8, so a kept 0.2 becomes 0.68.
      const float sure = std::fabs(2.0f * now[x] - 1.0f);
      kept[x] += (0.5f + 0.5f * sure) * (now[x] - kept[x]);
    }
  }
}

// Steadies a person mask from one frame to the next, so the edge of the person does not
// flicker while the mask still follows a move at once: each pixel moves towards the new mask by
// a share that grows with how sure the new mask is there (half the way where it says 0.5, the
// whole way where it says 0 or 1). A pixel that changes from room to person with 0.95 is at 0.9
// after one frame; an uncertain rim that flickers between 0.3 and 0.7 swings half as far.
// Thread: plain functions, used on the segmenter's thread.
#pragma once

#include <opencv2/core.hpp>

// `steady` (CV_32FC1) moves towards `current` (CV_32FC1, 0..1); an empty `steady`, or one of
// another size, takes `current` as it is.
void SmoothMaskInTime(const cv::Mat& current, cv::Mat& steady);

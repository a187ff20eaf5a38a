/*
 * Loads two segmentation networks and runs the one that fits a picture's size. A caller asks
 * InputSize which size suits its frame, scales the picture to it, and passes it to Segment, which
 * recognises the network by that exact size. Run does the shared work, for the trial in Load as
 * well as for real frames, and leaves its result in output_ until the next run.
 */
#include "tools/kvxcam/PersonSegmenter.h"

#include <opencv2/imgproc.hpp>

namespace {

const cv::Size kGeneralSize(256, 256);
const cv::Size kLandscapeSize(256, 144);

// OpenCV reports a missing or malformed file by throwing; that becomes a false return with the
// reason, as does a file that parses to an empty net.
bool LoadNet(const std::string& path, cv::dnn::Net* net, std::string* why) {
  try {
    *net = cv::dnn::readNetFromONNX(path);
    net->setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net->setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  } catch (const cv::Exception& e) {
    *why = "the person-segmentation model " + path + " did not load (" + e.msg + ")";
    return false;
  }
  if (net->empty()) *why = "the person-segmentation model " + path + " holds no layers";
  return !net->empty();
}

}  // namespace

std::unique_ptr<DnnPersonSegmenter> DnnPersonSegmenter::Load(const SegmentationModelFiles& files,
                                                             std::string* why) {
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<DnnPersonSegmenter> segmenter(new DnnPersonSegmenter());
  if (!LoadNet(files.general, &segmenter->general_, why) ||
      !LoadNet(files.landscape, &segmenter->landscape_, why))
    return nullptr;
  // A blank picture through each: a file that loads but is not the model we expect (another
  // input size, another output) is refused here rather than on every frame.
  for (const auto& [net, size, path] :
       {std::tuple{&segmenter->general_, kGeneralSize, files.general},
        std::tuple{&segmenter->landscape_, kLandscapeSize, files.landscape}}) {
    const cv::Mat blank(size, CV_8UC4, cv::Scalar::all(0));
    if (!segmenter->Run(*net, blank)) {
      *why = "the person-segmentation model " + path +
             " is not the model kvxcam expects (it does not map a " + std::to_string(size.width) + "x" +
             std::to_string(size.height) + " picture to a mask of that size)";
      return nullptr;
    }
  }
  return segmenter;
}

cv::Size DnnPersonSegmenter::InputSize(double aspect) const {
  // 3:2 (1.5) gets the square size; 16:10 (1.6) and 16:9 (about 1.78) get the landscape one.
  return aspect >= kLandscapeFrom ? kLandscapeSize : kGeneralSize;
}

bool DnnPersonSegmenter::Run(cv::dnn::Net& net, const cv::Mat& picture) {
  try {
    cv::cvtColor(picture, rgb_, cv::COLOR_BGRA2RGB);
    // Scales bytes from 0..255 to 0..1, so 51 becomes 0.2. The empty size means no resizing, so
    // the picture must already be at the net's size; red and blue are not swapped because cvtColor
    // has just done it.
    cv::dnn::blobFromImage(rgb_, blob_, 1.0 / 255.0, cv::Size(), cv::Scalar(), false, false, CV_32F);
    net.setInput(blob_);
    net.forward(output_);
  } catch (const cv::Exception&) {
    return false;
  }
  // [1, 1, height, width]
  return output_.dims == 4 && output_.size[0] == 1 && output_.size[1] == 1 &&
         output_.size[2] == picture.rows && output_.size[3] == picture.cols && output_.type() == CV_32F;
}

bool DnnPersonSegmenter::Segment(const cv::Mat& picture, cv::Mat& mask) {
  cv::dnn::Net* net = picture.size() == kLandscapeSize ? &landscape_
                      : picture.size() == kGeneralSize ? &general_
                                                       : nullptr;
  if (net == nullptr || picture.type() != CV_8UC4 || !Run(*net, picture)) return false;
  // The inner Mat only wraps output_'s memory, which the next run may overwrite, so the mask gets
  // its own copy. Run's check of shape and type is what makes reading rows x cols floats here
  // valid.
  cv::Mat(picture.rows, picture.cols, CV_32FC1, output_.ptr<float>()).copyTo(mask);
  return true;
}

// Where kvxcam finds the person-segmentation models its background effects run (ONNX files
// the build converts; see tools/segmodel): the folder KVXCAM_MODEL_DIR names when it is set
// (and then only there), else beside the program (a build tree), else the installed data folder
// (<prefix>/share/uKvxCoreLib beside <prefix>/bin).
// Thread: any; plain functions of the file system.
#pragma once

#include <optional>
#include <string>
#include <vector>

inline constexpr char kGeneralModelName[] = "selfie_segmentation.onnx";              // 256 x 256
inline constexpr char kLandscapeModelName[] = "selfie_segmentation_landscape.onnx";  // 256 x 144

struct SegmentationModelFiles {
  std::string general;    // for frames up to about 3:2
  std::string landscape;  // for wider frames (16:9)
};

// The folders looked in, in order.
std::vector<std::string> SegmentationModelFolders();

// Both models from the first folder that holds both; otherwise nothing, with `why` saying what
// is missing and where it was looked for.
std::optional<SegmentationModelFiles> FindSegmentationModels(std::string* why);

/*
 * Turns an environment variable or the running program's own location into a short list of
 * folders, then tests each for the two model files and returns the first complete pair. Nothing is
 * cached, so each call asks the environment and the file system again.
 */
#include "tools/kvxcam/SegmentationModel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

// The data folder seen from the programs' folder (set by the build from the install layout).
#ifndef KVXCAM_DATA_FROM_BINDIR
#define KVXCAM_DATA_FROM_BINDIR "../share/uKvxCoreLib"
#endif

namespace {

std::string ProgramFolder() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  // readlink writes no terminating zero, so its result bounds the string; it is -1 on failure, and
  // the empty name then leaves no folder to search.
  if (length <= 0) return {};
  const std::string program(path, static_cast<size_t>(length));
  const size_t slash = program.find_last_of('/');
  return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::vector<std::string> SegmentationModelFolders() {
  if (const char* chosen = std::getenv("KVXCAM_MODEL_DIR"); chosen != nullptr && *chosen != '\0') {
    return {chosen};
  }
  const std::string program = ProgramFolder();
  if (program.empty()) return {};
  return {program, program + "/" + KVXCAM_DATA_FROM_BINDIR};
}

std::optional<SegmentationModelFiles> FindSegmentationModels(std::string* why) {
  const std::vector<std::string> folders = SegmentationModelFolders();
  std::string looked;
  for (const std::string& folder : folders) {
    SegmentationModelFiles files{folder + "/" + kGeneralModelName, folder + "/" + kLandscapeModelName};
    // A folder holding just one of the two is passed over and named in the message, so a pair is
    // never mixed from two folders.
    if (IsFile(files.general) && IsFile(files.landscape)) return files;
    looked += (looked.empty() ? "" : ", ") + folder;
  }
  *why = std::string("the person-segmentation model is not installed (") + kGeneralModelName + " and " +
         kLandscapeModelName + " were looked for in " + (looked.empty() ? "no folder" : looked) +
         "; the build makes them, KVXCAM_MODEL_DIR names another folder)";
  return std::nullopt;
}

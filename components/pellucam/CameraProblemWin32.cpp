#include <string>

#include "components/pellucam/CameraProblem.h"
#include "components/pellucam/PellucamLayout.h"
#include "platform/SharedMemory.h"

// A file mapping's name is the session's own; what stops one being made is said by the code
// the start returns.
std::string DescribeCameraProblem(int error) {
  if (error == 0) return {};
  return "the camera's file mapping " + SharedObjectName(kPellucamSegmentName) + " could not be made";
}

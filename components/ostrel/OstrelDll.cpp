// Ostrel.dll: the OpenCV face focus behind MDShowFocus.
#include "platform/Ostrel.h"

namespace {
[[maybe_unused]] const bool g_installed = (InstallRealOstrel(), true);
}  // namespace

extern "C" uint8_t KvxMDShowFocus(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                                  int32_t stride) {
  return MDShowFocus(source, destination, width, height, stride);
}

// Windows has no v4l2loopback: --v4l2 is refused with the reason. stdout carries the Y4M
// stream, so it is switched to binary before anything is written to it.
#include <fcntl.h>
#include <io.h>

#include "tools/pellucam-view/FrameSink.h"

namespace {
[[maybe_unused]] const int g_binaryStdout = _setmode(1, _O_BINARY);
}  // namespace

std::unique_ptr<FrameSink> MakeV4l2Sink(const std::string& device, const std::string& /*format*/,
                                        int /*width*/, int /*height*/, int /*fps*/, std::string* error) {
  if (error != nullptr) *error = device + ": v4l2loopback devices exist on Linux only";
  return nullptr;
}

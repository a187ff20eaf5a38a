// uQbDLL.dll: the file opener behind QbOpenFile.
#include "platform/uQb.h"

namespace {
[[maybe_unused]] const bool g_installed = (InstallRealQb(), true);
}  // namespace

extern "C" intptr_t KvxQbOpenFile(const char16_t* path, int32_t mode, int32_t flags) {
  return QbOpenFile(path, mode, flags);
}

// Oxtell.dll: the image-control component's start (ordinal 1) and stop (ordinal 2).
#include "platform/Oxtell.h"

namespace {
[[maybe_unused]] const bool g_installed = (InstallRealOxtell(), true);
}  // namespace

extern "C" {
int32_t KvxOxtellStart() { return OxtellStart(); }
int32_t KvxOxtellStop() { return OxtellStop(); }
}

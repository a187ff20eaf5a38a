// DravCore.dll: the picture object behind Drav0CreateObj, Drav0Inter and Drav0ReleaseObj.
#include "platform/DravCore.h"

namespace {
// Dynamic initialisation installs the real table as the DLL loads, before a caller can reach the
// exports below; the comma operator gives the void call a value to initialise with.
[[maybe_unused]] const bool g_installed = (InstallRealDravCore(), true);
}  // namespace

extern "C" {
PictureObject KvxDrav0CreateObj(uint32_t code) { return Drav0CreateObj(code); }
int32_t KvxDrav0Inter(PictureObject object, int32_t interfaceNumber, int32_t command, const void* in,
                      void* out) {
  return Drav0Inter(object, interfaceNumber, command, in, out);
}
void KvxDrav0ReleaseObj(PictureObject object) { Drav0ReleaseObj(object); }
}

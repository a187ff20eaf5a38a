// Loading the library installs the real adapters of the outside components; nothing else
// is created until the host calls KVX_Initialize.
#include "platform/Oxtell.h"
#include "platform/uQb.h"
#include "platform/uRovenna.h"
#include "platform/uTessary.h"

namespace {

__attribute__((constructor)) void InstallRealComponents() {
  InstallRealOxtell();
  InstallRealQb();
  InstallRealRovenna();
  InstallRealTessary();
}

}  // namespace

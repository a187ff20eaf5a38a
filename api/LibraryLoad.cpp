// Loading the library installs the real adapters of the outside components; nothing else
// is created until the host calls KVX_Initialize.
#include "platform/DravCore.h"
#include "platform/Nimbrel.h"
#include "platform/Ostrel.h"
#include "platform/Oxtell.h"
#include "platform/Pellucam.h"
#include "platform/uQb.h"
#include "platform/uRovenna.h"
#include "platform/uTessary.h"

namespace {

__attribute__((constructor)) void InstallRealComponents() {
  InstallRealDravCore();
  InstallRealNimbrel();
  InstallRealOstrel();
  InstallRealOxtell();
  InstallRealPellucam();
  InstallRealQb();
  InstallRealRovenna();
  InstallRealTessary();
}

}  // namespace

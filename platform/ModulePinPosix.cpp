#include <dlfcn.h>

#include "platform/ModulePin.h"

bool PinOwnModule() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&PinOwnModule), &info) == 0 || info.dli_fname == nullptr)
    return false;
  // RTLD_NOLOAD finds the loaded object without loading anything; RTLD_NODELETE makes every
  // later dlclose leave it mapped. The reference taken here is never given back.
  return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

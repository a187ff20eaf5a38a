#include "platform/Win32Headers.h"

#include "platform/ModulePin.h"

bool PinOwnModule() {
  HMODULE module = nullptr;
  // The module holding this code stays loaded until the process ends, whatever FreeLibrary is
  // called later.
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR>(&PinOwnModule), &module) != 0;
}

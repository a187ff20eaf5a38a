// PellucamFilter.dll (PellucamFilter64.dll for 64-bit programs): the COM server of the camera
// filter. regsvr32 registers it machine-wide; `regsvr32 /i:user /n` (DllInstall with "user")
// for the current user only, and `/u` with the same options undoes either.
#include <cwchar>

#include "tools/pellucam-filter/ClassFactory.h"
#include "tools/pellucam-filter/ComModule.h"
#include "tools/pellucam-filter/FilterRegistration.h"

extern "C" {

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return GetFilterClassObject(clsid, iid, out);
}

STDAPI DllCanUnloadNow() { return com_module::CanUnload() ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() { return RegisterPellucamFilter(RegistrationScope::kMachine); }

STDAPI DllUnregisterServer() { return UnregisterPellucamFilter(RegistrationScope::kMachine); }

// `command` "user": the current user's registration; empty or "machine": the machine's.
STDAPI DllInstall(BOOL install, LPCWSTR command) {
  RegistrationScope scope = RegistrationScope::kMachine;
  if (command != nullptr && _wcsicmp(command, L"user") == 0) {
    scope = RegistrationScope::kUser;
  } else if (command != nullptr && command[0] != L'\0' && _wcsicmp(command, L"machine") != 0) {
    return E_INVALIDARG;
  }
  return install ? RegisterPellucamFilter(scope) : UnregisterPellucamFilter(scope);
}

}  // extern "C"

/*
 * Binds the DLL's exports to typed pointers at run time, so a missing DLL or export becomes a
 * false return instead of a program that cannot start.
 */
#include "platform/Win32Headers.h"

#include "tests/windows/host/HostLibrary.h"

namespace {

template <typename F>
bool Find(HMODULE module, F& entry, const char* name) {
  // F comes from the member passed in, so each pointer keeps the header's signature.
  entry = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return entry != nullptr;
}

}  // namespace

bool HostLibrary::Load(const wchar_t* path) {
  HMODULE m = LoadLibraryW(path);
  if (m == nullptr) return false;
  // Stops at the first name not found, leaving the later pointers null.
  return Find(m, Initialize, "KVX_Initialize") && Find(m, Release, "KVX_Release") &&
         Find(m, SelectSource, "KVX_SelectSource") && Find(m, Run, "KVX_Run") &&
         Find(m, Pause, "KVX_Pause") && Find(m, Seek, "KVX_Seek") &&
         Find(m, GetPlayTime, "KVX_GetPlayTime") && Find(m, DoSnapShot, "KVX_DoSnapShot") &&
         Find(m, SelectEffect, "KVX_SelectEffect") && Find(m, EnableEffect, "KVX_EnableEffect") &&
         Find(m, SetDigitalZoom, "KVX_SetDigitalZoom") && Find(m, SetEnhance, "KVX_SetEnhance") &&
         Find(m, IsMediaSupport, "KVX_IsMediaSupport");
}

// uKvxCoreLib.dll as a host finds it: loaded by its full path with LoadLibraryW, its exports
// looked up by name.
// Threads: loaded once by the test's thread; the pointers are then read from any.
#pragma once

#include <uKvxCoreLib/uKvxCoreLib.h>

struct HostLibrary {
  // False when the DLL or one of the exports below is missing.
  bool Load(const wchar_t* path);

  decltype(&KVX_Initialize) Initialize = nullptr;
  decltype(&KVX_Release) Release = nullptr;
  decltype(&KVX_SelectSource) SelectSource = nullptr;
  decltype(&KVX_Run) Run = nullptr;
  decltype(&KVX_Pause) Pause = nullptr;
  decltype(&KVX_Seek) Seek = nullptr;
  decltype(&KVX_GetPlayTime) GetPlayTime = nullptr;
  decltype(&KVX_DoSnapShot) DoSnapShot = nullptr;
  decltype(&KVX_SelectEffect) SelectEffect = nullptr;
  decltype(&KVX_EnableEffect) EnableEffect = nullptr;
  decltype(&KVX_SetDigitalZoom) SetDigitalZoom = nullptr;
  decltype(&KVX_SetEnhance) SetEnhance = nullptr;
  decltype(&KVX_IsMediaSupport) IsMediaSupport = nullptr;
};

// On Windows the outside components are DLLs of their own. They are loaded on the first call
// that needs one (never from the loader's own notification, where loading is not allowed),
// only from the directory that holds uKvxCoreLib.dll, and their entry points are looked up
// as each interface is documented: Nimbrel and Oxtell by ordinal only, three of uRovenna by
// ordinal and one by name, the others by name. A DLL that is missing installs no table, and
// an entry it lacks stays empty: both answer as a missing library does.
#include "platform/Win32Headers.h"

#include "platform/ComponentTable.h"
#include "platform/DravCore.h"
#include "platform/ModulePath.h"
#include "platform/Nimbrel.h"
#include "platform/Ostrel.h"
#include "platform/Oxtell.h"
#include "platform/Pellucam.h"
#include "platform/uQb.h"
#include "platform/uRovenna.h"
#include "platform/uTessary.h"

namespace {

// The component's DLL from our own directory (its own dependencies are looked up there
// first too); null when it is not there or does not load.
HMODULE LoadComponent(const char16_t* file) {
  return static_cast<HMODULE>(LoadModuleBeside(reinterpret_cast<const void*>(&LoadComponent), file));
}

template <typename F>
void ByOrdinal(HMODULE module, F& entry, WORD ordinal) {
  entry = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
}

template <typename F>
void ByName(HMODULE module, F& entry, const char* name) {
  entry = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The tables live as long as the process; the DLLs are never unloaded.
NimbrelApi g_nimbrel{};
OxtellApi g_oxtell{};
RovennaApi g_rovenna{};
TessaryApi g_tessary{};
DravCoreApi g_dravCore{};
OstrelApi g_ostrel{};
QbApi g_qb{};
PellucamApi g_pellucam{};

void LoadNimbrel(HMODULE m) {
  ByOrdinal(m, g_nimbrel.enumDevices, 1);
  ByOrdinal(m, g_nimbrel.getState, 5);
  ByOrdinal(m, g_nimbrel.setState, 6);
  ByOrdinal(m, g_nimbrel.listRequiredProperties, 8);
  ByOrdinal(m, g_nimbrel.listPropertyValues, 9);
  ByOrdinal(m, g_nimbrel.getProperty, 10);
  ByOrdinal(m, g_nimbrel.setProperty, 11);
  ByOrdinal(m, g_nimbrel.readData, 14);
  ByOrdinal(m, g_nimbrel.showDialog, 15);
  Component<NimbrelApi>::Install(&g_nimbrel);
}

void LoadOxtell(HMODULE m) {
  ByOrdinal(m, g_oxtell.start, 1);
  ByOrdinal(m, g_oxtell.stop, 2);
  Component<OxtellApi>::Install(&g_oxtell);
}

void LoadRovenna(HMODULE m) {
  ByOrdinal(m, g_rovenna.copyImage, 22);
  ByOrdinal(m, g_rovenna.createDescriptor, 23);
  ByOrdinal(m, g_rovenna.freeDescriptor, 24);
  ByName(m, g_rovenna.resizeMapDibWithRect, "ResizeMapDibWithRect");
  Component<RovennaApi>::Install(&g_rovenna);
}

void LoadTessary(HMODULE m) {
  ByName(m, g_tessary.initialize, "MIInitialize");
  ByName(m, g_tessary.uninitialize, "MIUnInitialize");
  ByName(m, g_tessary.newCreateMediaObject, "MINewCreateMediaObject");
  ByName(m, g_tessary.getDurations, "MIGetDurations");
  ByName(m, g_tessary.getMediaObjectInfo, "MIGetMediaObjectInfo");
  ByName(m, g_tessary.isVideo, "MIIsVideo");
  ByName(m, g_tessary.isImage, "MIIsImage");
  ByName(m, g_tessary.releaseMediaObject, "MIReleaseMediaObject");
  ByName(m, g_tessary.setVideoState, "MISetVideoState");
  ByName(m, g_tessary.videoSeekTo, "MIVideoSeekTo");
  ByName(m, g_tessary.getVideoFrameRate, "MIGetVideoFrameRate");
  ByName(m, g_tessary.getVideoFrameSize, "MIGetVideoFrameSize");
  ByName(m, g_tessary.initializeVideoStream, "MIInitializeVideoStream");
  ByName(m, g_tessary.getVideoFrameData, "MIGetVideoFrameData");
  ByName(m, g_tessary.getMediaFileInfomation, "MIGetMediaFileInfomation");
  Component<TessaryApi>::Install(&g_tessary);
}

// The picture object and its string routine come from two DLLs; either may be missing.
void LoadDravCore(HMODULE core, HMODULE platform) {
  if (core != nullptr) {
    ByName(core, g_dravCore.createObj, "Drav0CreateObj");
    ByName(core, g_dravCore.inter, "Drav0Inter");
    ByName(core, g_dravCore.releaseObj, "Drav0ReleaseObj");
  }
  if (platform != nullptr) ByName(platform, g_dravCore.strCopy, "dravStrCopy");
  if (core != nullptr || platform != nullptr) Component<DravCoreApi>::Install(&g_dravCore);
}

void LoadOstrel(HMODULE m) {
  ByName(m, g_ostrel.showFocus, "MDShowFocus");
  Component<OstrelApi>::Install(&g_ostrel);
}

void LoadQb(HMODULE m) {
  ByName(m, g_qb.openFile, "QbOpenFile");
  Component<QbApi>::Install(&g_qb);
}

void LoadPellucam(HMODULE m) {
  ByName(m, g_pellucam.open, "PellucamOpen");
  ByName(m, g_pellucam.close, "PellucamClose");
  ByName(m, g_pellucam.getActualOutputVideoFormatList, "PellucamGetActualOutputVideoFormatList");
  ByName(m, g_pellucam.setImageData, "PellucamSetImageData");
  ByName(m, g_pellucam.usingCheck, "PellucamUsingCheck");
  ByName(m, g_pellucam.getDeviceName, "GetPellucamDeviceName");
  // The extension: a driver without it gets every frame copied in.
  ByName(m, g_pellucam.lendImageBuffer, "PellucamLendImageBuffer");
  Component<PellucamApi>::Install(&g_pellucam);
}

void LoadComponents() noexcept {
  struct Entry {
    const char16_t* file;
    void (*load)(HMODULE);
  };
  static constexpr Entry kSingle[] = {
      {u"Nimbrel.dll", LoadNimbrel},   {u"Oxtell.dll", LoadOxtell}, {u"uRovenna.dll", LoadRovenna},
      {u"uTessary.dll", LoadTessary},  {u"Ostrel.dll", LoadOstrel}, {u"uQbDLL.dll", LoadQb},
      {u"Pellucam.dll", LoadPellucam},
  };
  for (const Entry& entry : kSingle) {
    if (HMODULE module = LoadComponent(entry.file)) entry.load(module);
  }
  LoadDravCore(LoadComponent(u"DravCore.dll"), LoadComponent(u"dravPltfm.dll"));
}

// Only a pointer is stored while the DLL loads; the loading itself waits for a call.
[[maybe_unused]] const bool g_loaderSet = (SetComponentLoader(LoadComponents), true);

}  // namespace

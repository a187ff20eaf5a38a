// uTessary.dll: the FFmpeg media library behind its named entry points (uTessary.def).
#include "platform/ComponentTable.h"
#include "platform/ModulePath.h"
#include "platform/uQb.h"
#include "platform/uTessary.h"

namespace {

// Two globals set the library up while it loads, before an exported call can come in: this one
// installs the media functions, and g_loaderSet registers the fallback that supplies a file
// opener. The exported functions below keep no state and check nothing; each hands its arguments
// to the MI function of the same name without the Kvx prefix and returns that result unchanged.
// The comma expression runs the install for its effect and yields true, which lets the call stand
// as an initialiser.
[[maybe_unused]] const bool g_installed = (InstallRealTessary(), true);

// Without an engine (KVX_IsMediaSupport before KVX_Initialize) nobody handed this library the
// file-open callback, and it opens files through the file opener: uQbDLL.dll from its own
// folder, loaded on the first call that needs it.
QbApi g_qb{};
void LoadFileOpener() noexcept {
  // The address of a function inside this library marks whose folder is meant; the host program
  // may lie in another one.
  void* module = LoadModuleBeside(reinterpret_cast<const void*>(&LoadFileOpener), u"uQbDLL.dll");
  g_qb.openFile = reinterpret_cast<decltype(g_qb.openFile)>(ModuleEntry(module, "QbOpenFile"));
  // Without the entry point nothing is installed. Any other member of g_qb stays zero, and being a
  // global it outlives this call, so the pointer handed over stays valid.
  if (g_qb.openFile != nullptr) Component<QbApi>::Install(&g_qb);
}
// Only registers the function, so that uQbDLL.dll is not loaded while this library is still
// loading itself.
[[maybe_unused]] const bool g_loaderSet = (SetComponentLoader(LoadFileOpener), true);

}  // namespace

extern "C" {
HRESULT KvxMIInitialize(const MediaInitRecord* record) { return MIInitialize(record); }
HRESULT KvxMIUnInitialize() { return MIUnInitialize(); }
MediaObject KvxMINewCreateMediaObject(const char16_t* path, uint32_t packedSize, int32_t outputFormat,
                                      HRESULT* result) {
  return MINewCreateMediaObject(path, packedSize, outputFormat, result);
}
HRESULT KvxMIGetDurations(MediaObject object, int32_t* durationMs, void* reserved) {
  return MIGetDurations(object, durationMs, reserved);
}
HRESULT KvxMIGetMediaObjectInfo(MediaObject object, MediaObjectInfo* info) {
  return MIGetMediaObjectInfo(object, info);
}
HRESULT KvxMIIsVideo(MediaObject object, int32_t* flag, void* reserved) {
  return MIIsVideo(object, flag, reserved);
}
HRESULT KvxMIIsImage(MediaObject object, int32_t* flag) { return MIIsImage(object, flag); }
HRESULT KvxMIReleaseMediaObject(MediaObject object) { return MIReleaseMediaObject(object); }
HRESULT KvxMISetVideoState(MediaObject object, int32_t state, int32_t reserved) {
  return MISetVideoState(object, state, reserved);
}
HRESULT KvxMIVideoSeekTo(MediaObject object, int32_t positionMs) { return MIVideoSeekTo(object, positionMs); }
HRESULT KvxMIGetVideoFrameRate(MediaObject object, double* rate) { return MIGetVideoFrameRate(object, rate); }
HRESULT KvxMIGetVideoFrameSize(MediaObject object, int32_t* width, int32_t* height) {
  return MIGetVideoFrameSize(object, width, height);
}
HRESULT KvxMIInitializeVideoStream(MediaObject object, int32_t width, int32_t height, int32_t outputFormat) {
  return MIInitializeVideoStream(object, width, height, outputFormat);
}
HRESULT KvxMIGetVideoFrameData(MediaObject object, ImageDescriptor* descriptor, uint32_t positionMs) {
  return MIGetVideoFrameData(object, descriptor, positionMs);
}
HRESULT KvxMIGetMediaFileInfomation(const char16_t* path, int32_t reserved, MediaFileInfo* info) {
  return MIGetMediaFileInfomation(path, reserved, info);
}
}

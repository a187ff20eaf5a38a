// Pellucam.dll: the shared-memory camera's producer behind the driver's entry points.
#include "platform/Pellucam.h"

namespace {
// Runs while the library's static objects are initialized, so the producer's table is installed
// before a caller can reach the exports; the comma gives the void call a bool value.
[[maybe_unused]] const bool g_installed = (InstallRealPellucam(), true);
}  // namespace

extern "C" {
int32_t KvxPellucamOpen() { return PellucamOpen(); }
void KvxPellucamClose() { PellucamClose(); }
// `count` goes in as the list's capacity and comes back as the entries filled; a null list only
// counts.
HRESULT KvxPellucamGetActualOutputVideoFormatList(VideoFormatRecord* list, uint32_t* count) {
  return PellucamGetActualOutputVideoFormatList(list, count);
}
HRESULT KvxPellucamSetImageData(const VideoFormatRecord* format, const uint8_t* pixels, uint32_t byteCount) {
  return PellucamSetImageData(format, pixels, byteCount);
}
HRESULT KvxPellucamUsingCheck(int32_t* count) { return PellucamUsingCheck(count); }
// `capacity` is in char16_t units, terminator included: this name needs 24.
HRESULT KvxGetPellucamDeviceName(char16_t* buffer, uintptr_t capacity) {
  return GetPellucamDeviceName(buffer, capacity);
}
HRESULT KvxPellucamLendImageBuffer(const VideoFormatRecord* format, uint8_t** pixels, uint32_t* capacity) {
  return PellucamLendImageBuffer(format, pixels, capacity);
}
}

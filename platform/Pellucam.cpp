/*
 * Forwards each camera call to its entry in the component table with the arguments unchanged.
 * Calls that return a result also give CallComponent a failure code; PellucamClose has no result
 * to give.
 */
#include "platform/Pellucam.h"

#include "platform/ComponentTable.h"

int32_t PellucamOpen() { return CallComponent(&PellucamApi::open, E_FAIL); }

void PellucamClose() { CallComponentVoid(&PellucamApi::close); }

HRESULT PellucamGetActualOutputVideoFormatList(VideoFormatRecord* list, uint32_t* count) {
  return CallComponent(&PellucamApi::getActualOutputVideoFormatList, E_FAIL, list, count);
}

HRESULT PellucamSetImageData(const VideoFormatRecord* format, const uint8_t* pixels, uint32_t byteCount) {
  return CallComponent(&PellucamApi::setImageData, E_FAIL, format, pixels, byteCount);
}

HRESULT PellucamUsingCheck(int32_t* count) { return CallComponent(&PellucamApi::usingCheck, E_FAIL, count); }

HRESULT GetPellucamDeviceName(char16_t* buffer, uintptr_t capacity) {
  return CallComponent(&PellucamApi::getDeviceName, E_FAIL, buffer, capacity);
}

HRESULT PellucamLendImageBuffer(const VideoFormatRecord* format, uint8_t** pixels, uint32_t* capacity) {
  // E_NOTIMPL, unlike E_FAIL, tells the caller that there is no memory to lend, so frames have to
  // be copied in through PellucamSetImageData.
  return CallComponent(&PellucamApi::lendImageBuffer, E_NOTIMPL, format, pixels, capacity);
}

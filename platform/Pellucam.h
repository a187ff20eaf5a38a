// The virtual camera driver: the producer side that the output calls. The real adapter
// (components/pellucam) is a shared-memory camera that any process can open as a client.
// Beside the six driver functions the table has one extension, lendImageBuffer, through which
// a driver that can take a frame in place lends the memory the next frame is composed in; a
// driver without it (a host's own) leaves the entry empty and gets every frame copied in
// through setImageData as before.
#pragma once

#include <cstdint>

#include "platform/Result.h"
#include "platform/VideoFormatRecord.h"

struct PellucamApi {
  int32_t (*open)();
  void (*close)();
  HRESULT (*getActualOutputVideoFormatList)(VideoFormatRecord* list, uint32_t* count);
  HRESULT (*setImageData)(const VideoFormatRecord* format, const uint8_t* pixels, uint32_t byteCount);
  HRESULT (*usingCheck)(int32_t* count);
  HRESULT (*getDeviceName)(char16_t* buffer, uintptr_t capacity);
  // Extension: null in a table that leaves it out (a driver without it).
  HRESULT (*lendImageBuffer)(const VideoFormatRecord* format, uint8_t** pixels, uint32_t* capacity) = nullptr;
};

// Negative on failure.
[[nodiscard]] int32_t PellucamOpen();
void PellucamClose();
// With a null list only the count (out) is written; with a list the count goes in as its
// capacity and comes out as the number of records written.
[[nodiscard]] HRESULT PellucamGetActualOutputVideoFormatList(VideoFormatRecord* list, uint32_t* count);
[[nodiscard]] HRESULT PellucamSetImageData(const VideoFormatRecord* format, const uint8_t* pixels,
                                           uint32_t byteCount);
// The number of applications using the camera.
[[nodiscard]] HRESULT PellucamUsingCheck(int32_t* count);
// The camera's device name as NUL-terminated UTF-16 into `buffer`; `capacity` is the
// buffer's size in UTF-16 code units, the terminator included. A buffer too small is
// E_NOT_SUFFICIENT_BUFFER (with an empty text when it holds at least one unit); a null
// buffer is E_POINTER.
[[nodiscard]] HRESULT GetPellucamDeviceName(char16_t* buffer, uintptr_t capacity);
// Lends the memory (`capacity` bytes at `pixels`) the next frame of `format` may be written
// in. Handing that memory to PellucamSetImageData publishes the frame without a copy and
// ends the lend; a null `format` ends it without publishing anything. One lend is out at a
// time (another is refused with E_FAIL until it ends), and the memory stays mapped while it
// is lent, even past PellucamClose. E_NOTIMPL when the driver has no such memory to lend;
// E_INVALIDARG for a format it could not publish.
[[nodiscard]] HRESULT PellucamLendImageBuffer(const VideoFormatRecord* format, uint8_t** pixels,
                                              uint32_t* capacity);

void InstallRealPellucam();

// The media library: opens media files and hands out decoded frames at a position.
// The real adapter (components/utessary) is built on FFmpeg. What callers may rely on:
// - a video reports its own duration; a still image (a picture file or a one-frame file)
//   reports MIIsImage and a duration of 1000 ms, and shows its picture at every position;
//   a file without video (audio only) gives an object with a negative result, and is
//   neither video nor image;
// - frames come as 32-bit BGRX rows bottom-up at the size of the last MIInitializeVideoStream
//   (until then the size asked of MINewCreateMediaObject, or the file's own);
// - past the last frame of a video, MIGetVideoFrameData fails and describes the last frame;
// - every call is safe from any thread; unknown handles and null pointers are refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ImageRecords.h"
#include "platform/Result.h"

// The file-open callback the library may call with two pointer-sized arguments: the first is
// the address of the file's NUL-terminated UTF-16 path, the second is not used. It returns
// what the file opener returns: a file handle, or a negative value.
using FileOpenCallback = intptr_t (*)(uintptr_t path, uintptr_t unused);

// Handed to MIInitialize.
struct MediaInitRecord {
  int32_t size;  // 20 on the 32-bit layout; sizeof(MediaInitRecord) here
  FileOpenCallback fileOpen;
  uint8_t zero[12];
};

// The media object: a handle, 0 for none.
using MediaObject = uintptr_t;

// Output format 8: 32-bit BGRX rows, bottom-up.
inline constexpr int32_t kMediaOutputFormatBgrx = 8;

// The 608-byte information record; the caller sets `size` to 608 before asking.
struct MediaObjectInfo {
  int32_t size;
  int32_t hasVideo;         // 4: nonzero when the file holds a video or a still image
  int32_t isImage;          // 8
  int32_t width;            // 12: the file's own frame size
  int32_t height;           // 16
  int32_t durationMs;       // 20
  int32_t frameRateMilli;   // 24: frames per 1000 seconds
  int32_t sampleAspectNum;  // 28: the pixels' own aspect, 1:1 for square pixels
  int32_t sampleAspectDen;  // 32
  char formatName[32];      // 36: the container's short name, NUL-terminated
  char codecName[32];       // 68: the video codec's short name, NUL-terminated
  uint8_t reserved[488];    // 100
  int32_t seekBlocked;      // 588: nonzero when the file cannot seek
  uint8_t tail[16];
};
static_assert(offsetof(MediaObjectInfo, formatName) == 36);
static_assert(offsetof(MediaObjectInfo, seekBlocked) == 588);
static_assert(sizeof(MediaObjectInfo) == 608);

// The 612-byte buffer of MIGetMediaFileInfomation, filled when the file can be played.
struct MediaFileInfo {
  int32_t size;  // 612 once filled
  int32_t hasVideo;
  int32_t isImage;
  int32_t width;
  int32_t height;
  int32_t durationMs;
  int32_t frameRateMilli;
  char formatName[32];  // 28
  char codecName[32];   // 60
  uint8_t reserved[520];
};
static_assert(offsetof(MediaFileInfo, codecName) == 60);
static_assert(sizeof(MediaFileInfo) == 612);

struct TessaryApi {
  HRESULT (*initialize)(const MediaInitRecord* record);
  HRESULT (*uninitialize)();
  MediaObject (*newCreateMediaObject)(const char16_t* path, uint32_t packedSize, int32_t outputFormat,
                                      HRESULT* result);
  HRESULT (*getDurations)(MediaObject object, int32_t* durationMs, void* reserved);
  HRESULT (*getMediaObjectInfo)(MediaObject object, MediaObjectInfo* info);
  HRESULT (*isVideo)(MediaObject object, int32_t* flag, void* reserved);
  HRESULT (*isImage)(MediaObject object, int32_t* flag);
  HRESULT (*releaseMediaObject)(MediaObject object);
  HRESULT (*setVideoState)(MediaObject object, int32_t state, int32_t reserved);
  HRESULT (*videoSeekTo)(MediaObject object, int32_t positionMs);
  HRESULT (*getVideoFrameRate)(MediaObject object, double* rate);
  HRESULT (*getVideoFrameSize)(MediaObject object, int32_t* width, int32_t* height);
  HRESULT (*initializeVideoStream)(MediaObject object, int32_t width, int32_t height, int32_t outputFormat);
  HRESULT (*getVideoFrameData)(MediaObject object, ImageDescriptor* descriptor, uint32_t positionMs);
  HRESULT (*getMediaFileInfomation)(const char16_t* path, int32_t reserved, MediaFileInfo* info);
};

[[nodiscard]] HRESULT MIInitialize(const MediaInitRecord* record);
[[nodiscard]] HRESULT MIUnInitialize();
// `packedSize`: the wanted height in the upper 16 bits, the width in the lower 16; 0 (or a
// size out of bounds) decodes at the file's own size. Only output format 8 is accepted.
MediaObject MINewCreateMediaObject(const char16_t* path, uint32_t packedSize, int32_t outputFormat,
                                   HRESULT* result);
[[nodiscard]] HRESULT MIGetDurations(MediaObject object, int32_t* durationMs, void* reserved);
[[nodiscard]] HRESULT MIGetMediaObjectInfo(MediaObject object, MediaObjectInfo* info);
[[nodiscard]] HRESULT MIIsVideo(MediaObject object, int32_t* flag, void* reserved);
[[nodiscard]] HRESULT MIIsImage(MediaObject object, int32_t* flag);
[[nodiscard]] HRESULT MIReleaseMediaObject(MediaObject object);
// State 0 stopped, 1 paused, 2 running.
[[nodiscard]] HRESULT MISetVideoState(MediaObject object, int32_t state, int32_t reserved);
[[nodiscard]] HRESULT MIVideoSeekTo(MediaObject object, int32_t positionMs);
[[nodiscard]] HRESULT MIGetVideoFrameRate(MediaObject object, double* rate);
[[nodiscard]] HRESULT MIGetVideoFrameSize(MediaObject object, int32_t* width, int32_t* height);
[[nodiscard]] HRESULT MIInitializeVideoStream(MediaObject object, int32_t width, int32_t height,
                                              int32_t outputFormat);
// Fills `descriptor` (and the pixel header it then points to, in the library's memory) with
// the frame at `positionMs`: 32-bit rows bottom-up at the output size, each row padded to a
// multiple of 64 bytes (the header's stride says how far apart they are), and a display size
// with the file's own display aspect (its sample aspect applied) on the output's height. The
// memory stays valid until a later call hands out another frame or the object is released; a
// new output size (MIInitializeVideoStream) leaves the frame handed out last in place.
[[nodiscard]] HRESULT MIGetVideoFrameData(MediaObject object, ImageDescriptor* descriptor,
                                          uint32_t positionMs);
[[nodiscard]] HRESULT MIGetMediaFileInfomation(const char16_t* path, int32_t reserved, MediaFileInfo* info);

void InstallRealTessary();

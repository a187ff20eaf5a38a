// The picture component: a picture object that opens and decodes one still picture at a
// wanted size and draws it as 24-bit rows, reached through one generic entry point, and its
// companion string routine that hands paths over. The real adapter (components/dravcore)
// is built on libjpeg-turbo, libpng and FFmpeg's image decoders.
// Threads: an object is created, used and released by its owner's thread; the adapter also
// serialises the calls on one object, so calls from several threads are safe.
#pragma once

#include <cstddef>
#include <cstdint>

// A picture object: an opaque pointer-sized handle, null for none.
using PictureObject = void*;

inline constexpr uint32_t kPictureObjectCode = 0x63636970u;  // "picc": bytes p, i, c, c in memory
inline constexpr int32_t kPictureInterface = 104;
inline constexpr int32_t kPictureCmdOpen = 1;     // in: PictureOpenRecord; out: the path buffer
inline constexpr int32_t kPictureCmdGetSize = 3;  // in: null; out: int32 width, int32 height
inline constexpr int32_t kPictureCmdRender = 35;  // in: null; out: PictureRenderRecord

// The path buffer of the open command: 524 bytes of NUL-terminated UTF-16.
inline constexpr size_t kPicturePathUnits = 262;

// Pictures whose stored size exceeds this many pixels are refused from their header, before
// any pixel memory is taken (100 megapixels: a 12000 x 8000 photo still opens).
inline constexpr uint64_t kPictureMaxPixels = 100'000'000u;
// The largest box a picture is decoded to fit: each side, and no more pixels than above.
inline constexpr int32_t kPictureMaxBoxSide = 16384;

// Asks the object to open and decode a picture file to fit inside width x height, keeping
// its aspect. Fifteen words; those not named are zero.
struct PictureOpenRecord {
  int32_t size;  // 60
  int32_t word1;
  int32_t word2;  // 512
  int32_t word3;  // 2
  int32_t word4;
  int32_t word5;  // 2
  int32_t width;
  int32_t height;
  int32_t word8;  // 1
  int32_t word9[6];
};

// Where the decoded picture is drawn: 24-bit B, G, R rows, bottom-up, at `stride` bytes.
struct PictureRenderRecord {
  int32_t kind;  // 2
  uint8_t* pixels;
  int32_t word2;
  int32_t word3;
  int32_t width;         // the decoded picture's width
  int32_t height;        // and height
  int32_t bitsPerPixel;  // 24
  int32_t stride;        // ((width * 24 + 31) / 32) * 4
  int32_t word8;
  int32_t word9;
  int32_t word10;
};

static_assert(sizeof(PictureOpenRecord) == 60);
static_assert(offsetof(PictureOpenRecord, word2) == 8);
static_assert(offsetof(PictureOpenRecord, word3) == 12);
static_assert(offsetof(PictureOpenRecord, word5) == 20);
static_assert(offsetof(PictureOpenRecord, width) == 24);
static_assert(offsetof(PictureOpenRecord, height) == 28);
static_assert(offsetof(PictureOpenRecord, word8) == 32);

// On a 32-bit target the render record is exactly its 44 bytes; on a 64-bit one the pointer
// is aligned to 8 and every field after it moves by 8.
inline constexpr size_t kRenderShift = sizeof(void*) == 4 ? 0 : 8;
static_assert(offsetof(PictureRenderRecord, kind) == 0);
static_assert(offsetof(PictureRenderRecord, pixels) == (sizeof(void*) == 4 ? 4 : 8));
static_assert(offsetof(PictureRenderRecord, width) == 16 + kRenderShift);
static_assert(offsetof(PictureRenderRecord, height) == 20 + kRenderShift);
static_assert(offsetof(PictureRenderRecord, bitsPerPixel) == 24 + kRenderShift);
static_assert(offsetof(PictureRenderRecord, stride) == 28 + kRenderShift);
static_assert(sizeof(PictureRenderRecord) == (sizeof(void*) == 4 ? 44 : 56));

struct DravCoreApi {
  PictureObject (*createObj)(uint32_t code);
  int32_t (*inter)(PictureObject object, int32_t interfaceNumber, int32_t command, const void* in, void* out);
  // Releases an object and the picture it holds; null is ignored.
  void (*releaseObj)(PictureObject object);
  void (*strCopy)(char16_t* destination, const char16_t* source);
};

// Creates an object for a four-character code; null when the code is unknown or the
// component is missing.
PictureObject Drav0CreateObj(uint32_t code);
// Runs `command` of interface `interfaceNumber` on `object`; 0 for success.
[[nodiscard]] int32_t Drav0Inter(PictureObject object, int32_t interfaceNumber, int32_t command,
                                 const void* in, void* out);
// Releases an object created by Drav0CreateObj.
void Drav0ReleaseObj(PictureObject object);
// Copies a NUL-terminated UTF-16 string into a path buffer of kPicturePathUnits units: at
// most kPicturePathUnits - 1 units are read from `source`, and the copy is always terminated.
void dravStrCopy(char16_t* destination, const char16_t* source);

void InstallRealDravCore();

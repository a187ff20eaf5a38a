// The 1048-byte record by which the host names a source.
#pragma once

#include <cstddef>
#include <cstdint>

// Who builds what: the factory's selector and the answer of a source's GetKind.
enum SourceKind : int32_t {
  kSourceCaptureDevice = 0,
  kSourceMediaFile = 1,
  kSourceStillImage = 2,
  kSourceOtherMedia = 3,
};

inline constexpr size_t kSourcePathCapacity = 260;  // UTF-16 code units, terminator included

struct SourceDescriptor {
  uint8_t deviceArea[520];               // identifies a capture device; the capture proxy's only
  char16_t path[kSourcePathCapacity];    // NUL-terminated UTF-16 path of a media or picture file
  uint8_t deviceTail[8];                 // the capture proxy's only
};

static_assert(offsetof(SourceDescriptor, deviceArea) == 0);
static_assert(offsetof(SourceDescriptor, path) == 520);
static_assert(offsetof(SourceDescriptor, deviceTail) == 1040);
static_assert(sizeof(SourceDescriptor) == 1048);

// The filter's pictures as DirectShow media types: VIDEOINFOHEADER formats of MEDIATYPE_Video
// in RGB32, YUY2, NV12 and I420, and the memory rules of AM_MEDIA_TYPE (format blocks from
// CoTaskMemAlloc, freed by whoever holds the type).
// Threads: any; the functions keep no state.
#pragma once

#include "tools/pellucam-filter/DirectShowHeaders.h"
#include "tools/pellucam-filter/VideoFormat.h"

// I420 is not among the subtypes mingw's uuids.h names: its GUID is the FOURCC's.
inline constexpr GUID kMediaSubtypeI420 = {
    0x30323449, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

const GUID& SubtypeOf(PixelFormat format);

// An AM_MEDIA_TYPE that owns its format block; copies are deep.
class MediaType {
 public:
  MediaType();
  explicit MediaType(const VideoFormat& format);
  MediaType(const AM_MEDIA_TYPE& other);  // NOLINT: a copy of the caller's type
  MediaType(const MediaType& other);
  MediaType& operator=(const MediaType& other);
  ~MediaType();

  const AM_MEDIA_TYPE& get() const { return type_; }
  // A copy in memory of the caller's (CoTaskMemAlloc, as IEnumMediaTypes and
  // IAMStreamConfig hand types out); null when memory runs out.
  AM_MEDIA_TYPE* NewCopy() const;
  // Copies into the caller's structure (ConnectionMediaType); E_OUTOFMEMORY on failure.
  HRESULT CopyTo(AM_MEDIA_TYPE* out) const;

 private:
  void Clear();
  void Assign(const AM_MEDIA_TYPE& other);
  AM_MEDIA_TYPE type_;
};

// Frees a type handed out by NewCopy (or by anyone, as DeleteMediaType does).
void DeleteMediaType(AM_MEDIA_TYPE* type);

// The picture a type describes, when the filter can deliver it: video, one of the four
// subtypes, a VIDEOINFOHEADER format of a deliverable size whose header agrees with the
// subtype (RGB32 may be stored either way up, the YUV types only top-down, positive height).
bool ParseMediaType(const AM_MEDIA_TYPE& type, VideoFormat* format);
// True when `full` fits what `partial` names: its GUIDs that are not GUID_NULL, and when it
// carries a format block, the same picture.
bool MediaTypeFits(const AM_MEDIA_TYPE& partial, const AM_MEDIA_TYPE& full);
// The capabilities of one offered format (one size, one rate).
void FillStreamCaps(const VideoFormat& format, VIDEO_STREAM_CONFIG_CAPS* caps);

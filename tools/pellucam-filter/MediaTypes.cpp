#include "tools/pellucam-filter/MediaTypes.h"

#include <cstring>

namespace {

DWORD Fourcc(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<uint8_t>(a)) | static_cast<DWORD>(static_cast<uint8_t>(b)) << 8 |
         static_cast<DWORD>(static_cast<uint8_t>(c)) << 16 |
         static_cast<DWORD>(static_cast<uint8_t>(d)) << 24;
}

DWORD CompressionOf(PixelFormat format) {
  switch (format) {
    case PixelFormat::kRgb32:
      return BI_RGB;
    case PixelFormat::kYuy2:
      return Fourcc('Y', 'U', 'Y', '2');
    case PixelFormat::kNv12:
      return Fourcc('N', 'V', '1', '2');
    case PixelFormat::kI420:
      return Fourcc('I', '4', '2', '0');
  }
  return BI_RGB;
}

void FreeContents(AM_MEDIA_TYPE& t) {
  if (t.pbFormat != nullptr) CoTaskMemFree(t.pbFormat);
  if (t.pUnk != nullptr) t.pUnk->Release();
  t.pbFormat = nullptr;
  t.cbFormat = 0;
  t.pUnk = nullptr;
}

// A deep copy of `from` into `to` (whose contents are not freed); false when memory runs out.
bool CopyContents(const AM_MEDIA_TYPE& from, AM_MEDIA_TYPE& to) {
  to = from;
  to.pbFormat = nullptr;
  to.cbFormat = 0;
  if (from.cbFormat != 0 && from.pbFormat != nullptr) {
    to.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(from.cbFormat));
    if (to.pbFormat == nullptr) {
      to.pUnk = nullptr;
      return false;
    }
    std::memcpy(to.pbFormat, from.pbFormat, from.cbFormat);
    to.cbFormat = from.cbFormat;
  }
  if (to.pUnk != nullptr) to.pUnk->AddRef();
  return true;
}

}  // namespace

const GUID& SubtypeOf(PixelFormat format) {
  switch (format) {
    case PixelFormat::kRgb32:
      return MEDIASUBTYPE_RGB32;
    case PixelFormat::kYuy2:
      return MEDIASUBTYPE_YUY2;
    case PixelFormat::kNv12:
      return MEDIASUBTYPE_NV12;
    case PixelFormat::kI420:
      return kMediaSubtypeI420;
  }
  return MEDIASUBTYPE_RGB32;
}

MediaType::MediaType() { std::memset(&type_, 0, sizeof(type_)); }

MediaType::MediaType(const VideoFormat& format) : MediaType() {
  auto* info = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
  if (info == nullptr) return;  // an empty type, which nothing accepts
  std::memset(info, 0, sizeof(*info));
  const size_t bytes = ImageBytes(format.format, format.width, format.height);
  const int64_t interval = format.timePerFrame > 0 ? format.timePerFrame : kDefaultTimePerFrame;
  info->AvgTimePerFrame = interval;
  const uint64_t bitRate = static_cast<uint64_t>(bytes) * 8 * 10000000 / static_cast<uint64_t>(interval);
  info->dwBitRate = static_cast<DWORD>(bitRate > 0xFFFFFFFFu ? 0xFFFFFFFFu : bitRate);
  BITMAPINFOHEADER& bmi = info->bmiHeader;
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biWidth = format.width;
  bmi.biHeight = format.format == PixelFormat::kRgb32 && !format.bottomUp ? -format.height : format.height;
  bmi.biPlanes = 1;
  bmi.biBitCount = BitCount(format.format);
  bmi.biCompression = CompressionOf(format.format);
  bmi.biSizeImage = static_cast<DWORD>(bytes);
  type_.majortype = MEDIATYPE_Video;
  type_.subtype = SubtypeOf(format.format);
  type_.bFixedSizeSamples = TRUE;
  type_.bTemporalCompression = FALSE;
  type_.lSampleSize = static_cast<ULONG>(bytes);
  type_.formattype = FORMAT_VideoInfo;
  type_.cbFormat = sizeof(VIDEOINFOHEADER);
  type_.pbFormat = reinterpret_cast<BYTE*>(info);
}

MediaType::MediaType(const AM_MEDIA_TYPE& other) : MediaType() { Assign(other); }
MediaType::MediaType(const MediaType& other) : MediaType() { Assign(other.type_); }

MediaType& MediaType::operator=(const MediaType& other) {
  if (this != &other) {
    Clear();
    Assign(other.type_);
  }
  return *this;
}

MediaType::~MediaType() { Clear(); }

void MediaType::Clear() {
  FreeContents(type_);
  std::memset(&type_, 0, sizeof(type_));
}

void MediaType::Assign(const AM_MEDIA_TYPE& other) {
  if (!CopyContents(other, type_)) std::memset(&type_, 0, sizeof(type_));
}

AM_MEDIA_TYPE* MediaType::NewCopy() const {
  auto* out = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (out == nullptr) return nullptr;
  if (!CopyContents(type_, *out)) {
    CoTaskMemFree(out);
    return nullptr;
  }
  return out;
}

HRESULT MediaType::CopyTo(AM_MEDIA_TYPE* out) const {
  return CopyContents(type_, *out) ? S_OK : E_OUTOFMEMORY;
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return;
  FreeContents(*type);
  CoTaskMemFree(type);
}

bool ParseMediaType(const AM_MEDIA_TYPE& type, VideoFormat* format) {
  if (!IsEqualGUID(type.majortype, MEDIATYPE_Video) || !IsEqualGUID(type.formattype, FORMAT_VideoInfo) ||
      type.pbFormat == nullptr || type.cbFormat < sizeof(VIDEOINFOHEADER)) {
    return false;
  }
  VIDEOINFOHEADER info;
  std::memcpy(&info, type.pbFormat, sizeof(info));  // the block need not be aligned
  const BITMAPINFOHEADER& bmi = info.bmiHeader;
  for (PixelFormat f : kPixelFormats) {
    if (!IsEqualGUID(type.subtype, SubtypeOf(f))) continue;
    if (bmi.biCompression != CompressionOf(f) || bmi.biBitCount != BitCount(f)) return false;
    if (f != PixelFormat::kRgb32 && bmi.biHeight < 0) return false;
    const int64_t height = bmi.biHeight < 0 ? -int64_t{bmi.biHeight} : int64_t{bmi.biHeight};
    if (!SizeDeliverable(bmi.biWidth, height)) return false;
    format->format = f;
    format->width = bmi.biWidth;
    format->height = static_cast<int32_t>(height);
    format->bottomUp = bmi.biHeight > 0;
    format->timePerFrame = info.AvgTimePerFrame;
    return true;
  }
  return false;
}

bool MediaTypeFits(const AM_MEDIA_TYPE& partial, const AM_MEDIA_TYPE& full) {
  auto fits = [](const GUID& want, const GUID& have) {
    return IsEqualGUID(want, GUID_NULL) || IsEqualGUID(want, have);
  };
  if (!fits(partial.majortype, full.majortype) || !fits(partial.subtype, full.subtype) ||
      !fits(partial.formattype, full.formattype)) {
    return false;
  }
  if (partial.pbFormat == nullptr || partial.cbFormat == 0) return true;
  VideoFormat want;
  VideoFormat have;
  if (!ParseMediaType(partial, &want) || !ParseMediaType(full, &have)) return false;
  return want.format == have.format && want.width == have.width && want.height == have.height &&
         want.bottomUp == have.bottomUp;
}

void FillStreamCaps(const VideoFormat& format, VIDEO_STREAM_CONFIG_CAPS* caps) {
  std::memset(caps, 0, sizeof(*caps));
  const SIZE size{format.width, format.height};
  const int64_t interval = format.timePerFrame > 0 ? format.timePerFrame : kDefaultTimePerFrame;
  const uint64_t bits = static_cast<uint64_t>(ImageBytes(format.format, format.width, format.height)) * 8 *
                        10000000 / static_cast<uint64_t>(interval);
  caps->guid = FORMAT_VideoInfo;
  caps->InputSize = size;
  caps->MinCroppingSize = size;
  caps->MaxCroppingSize = size;
  caps->CropGranularityX = 1;
  caps->CropGranularityY = 1;
  caps->CropAlignX = 1;
  caps->CropAlignY = 1;
  caps->MinOutputSize = size;
  caps->MaxOutputSize = size;
  caps->OutputGranularityX = 2;
  caps->OutputGranularityY = 2;
  caps->MinFrameInterval = interval;
  caps->MaxFrameInterval = interval;
  caps->MinBitsPerSecond = static_cast<LONG>(bits > 0x7FFFFFFF ? 0x7FFFFFFF : bits);
  caps->MaxBitsPerSecond = caps->MinBitsPerSecond;
}

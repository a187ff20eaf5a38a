#define KVX_WIN32_MEDIA_FOUNDATION
#include "platform/Win32Headers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "components/nimbrel/MfCaptureDevice.h"
#include "components/nimbrel/PixelFormats.h"
#include "platform/Utf16.h"

namespace {

constexpr DWORD kVideoStream = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);
// Samples that carry no frame (stream ticks) are passed over at most this many times a read.
constexpr int kEmptySamples = 8;

template <typename T>
void Release(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

// The proxy's code for each Media Foundation subtype it converts. The RGB subtypes are named
// after Direct3D formats, little-endian words: RGB32 is bytes B,G,R,x, RGB24 bytes B,G,R,
// RGB565 V4L2's RGBP; L8 is grey.
struct SubtypeFormat {
  const GUID* subtype;
  uint32_t pixelFormat;
};
const SubtypeFormat kSubtypes[] = {
    {&MFVideoFormat_YUY2, V4L2_PIX_FMT_YUYV},     {&MFVideoFormat_UYVY, V4L2_PIX_FMT_UYVY},
    {&MFVideoFormat_NV12, V4L2_PIX_FMT_NV12},     {&MFVideoFormat_NV21, V4L2_PIX_FMT_NV21},
    {&MFVideoFormat_I420, V4L2_PIX_FMT_YUV420},   {&MFVideoFormat_IYUV, V4L2_PIX_FMT_YUV420},
    {&MFVideoFormat_YV12, V4L2_PIX_FMT_YVU420},   {&MFVideoFormat_RGB24, V4L2_PIX_FMT_BGR24},
    {&MFVideoFormat_RGB32, V4L2_PIX_FMT_XBGR32},  {&MFVideoFormat_ARGB32, V4L2_PIX_FMT_ABGR32},
    {&MFVideoFormat_RGB565, V4L2_PIX_FMT_RGB565}, {&MFVideoFormat_L8, V4L2_PIX_FMT_GREY},
    {&MFVideoFormat_MJPG, V4L2_PIX_FMT_MJPEG},
};

// 0 for a subtype the proxy does not convert.
uint32_t PixelFormatOf(const GUID& subtype) {
  for (const SubtypeFormat& s : kSubtypes) {
    if (subtype == *s.subtype) return s.pixelFormat;
  }
  return 0;
}

}  // namespace

MfCaptureDevice::MfCaptureDevice(std::string symbolicLink) : link_(std::move(symbolicLink)) {}

MfCaptureDevice::~MfCaptureDevice() { Close(); }

HRESULT MfCaptureDevice::Open() {
  Close();
  std::u16string link;
  if (!Utf8ToUtf16(link_, link) || link.empty()) return kNimbrelErrorNoDevice;
  if (FAILED(MFStartup(MF_VERSION, MFSTARTUP_NOSOCKET))) return E_FAIL;
  mfStarted_ = true;
  IMFAttributes* attributes = nullptr;
  HRESULT r = FromWinHResult(MFCreateAttributes(&attributes, 2));
  if (Succeeded(r)) {
    attributes->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
    attributes->SetString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK,
                          reinterpret_cast<const wchar_t*>(link.c_str()));
    r = FromWinHResult(MFCreateDeviceSource(attributes, &source_));
  }
  Release(attributes);
  if (Succeeded(r)) r = FromWinHResult(MFCreateSourceReaderFromMediaSource(source_, nullptr, &reader_));
  if (Failed(r)) {
    Close();
    return kNimbrelErrorNoDevice;
  }
  LearnModes();
  if (modes_.empty()) {
    Close();
    return kNimbrelErrorFormatRefused;
  }
  return S_OK;
}

// Every native type the proxy converts, grouped into modes by format and size, each with the
// rates its types offer.
void MfCaptureDevice::LearnModes() {
  modes_.clear();
  native_.clear();
  for (DWORD i = 0;; ++i) {
    IMFMediaType* type = nullptr;
    if (FAILED(reader_->GetNativeMediaType(kVideoStream, i, &type))) break;
    GUID subtype{};
    UINT32 w = 0, h = 0, num = 0, den = 0;
    const bool ok = SUCCEEDED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) &&
                    SUCCEEDED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &w, &h)) &&
                    SUCCEEDED(MFGetAttributeRatio(type, MF_MT_FRAME_RATE, &num, &den));
    type->Release();
    const uint32_t format = ok ? PixelFormatOf(subtype) : 0;
    if (format == 0 || w == 0 || h == 0 || w > 16384 || h > 16384 || num == 0 || den == 0) continue;
    // A rate of num/den frames a second is an interval of den/num seconds.
    const FrameInterval interval{den, num};
    native_.push_back({format, static_cast<int32_t>(w), static_cast<int32_t>(h), interval, i});
    auto mode = std::find_if(modes_.begin(), modes_.end(), [&](const DeviceMode& m) {
      return m.pixelFormat == format && m.width == static_cast<int32_t>(w) &&
             m.height == static_cast<int32_t>(h);
    });
    if (mode == modes_.end()) {
      modes_.push_back({format, static_cast<int32_t>(w), static_cast<int32_t>(h), {interval}});
    } else {
      mode->intervals.push_back(interval);
    }
  }
}

HRESULT MfCaptureDevice::Configure(const DeviceMode& mode, FrameInterval interval) {
  if (reader_ == nullptr) return E_FAIL;
  Unconfigure();
  const auto it = std::find_if(native_.begin(), native_.end(), [&](const NativeType& t) {
    return t.pixelFormat == mode.pixelFormat && t.width == mode.width && t.height == mode.height &&
           t.interval.numerator == interval.numerator && t.interval.denominator == interval.denominator;
  });
  if (it == native_.end()) return E_INVALIDARG;
  IMFMediaType* type = nullptr;
  if (FAILED(reader_->GetNativeMediaType(kVideoStream, it->index, &type))) return kNimbrelErrorFormatRefused;
  const WinHRESULT set = reader_->SetCurrentMediaType(kVideoStream, nullptr, type);
  UINT32 stride = 0;
  if (FAILED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride))) stride = 0;
  type->Release();
  if (FAILED(set)) return kNimbrelErrorFormatRefused;
  // A negative default stride means rows stored bottom-up (RGB from many devices); none, or a
  // positive one, top-down (Media Foundation's default).
  const bool bottomUp = static_cast<int32_t>(stride) < 0;
  const uint32_t bytesPerLine = bottomUp ? 0u - stride : stride;  // the stride's magnitude
  if (!converter_.Configure(mode.pixelFormat, mode.width, mode.height, bytesPerLine, bottomUp)) {
    return kNimbrelErrorFormatRefused;
  }
  width_ = mode.width;
  height_ = mode.height;
  rate_ = interval.Rate();
  configured_ = true;
  return S_OK;
}

void MfCaptureDevice::Unconfigure() {
  StopStreaming();
  configured_ = false;
}

// The reader streams from its first ReadSample; nothing to start beyond that.
HRESULT MfCaptureDevice::Start() {
  if (!configured_) return E_FAIL;
  streaming_ = true;
  havePending_ = false;
  return S_OK;
}

void MfCaptureDevice::StopStreaming() {
  if (streaming_ && reader_ != nullptr) reader_->Flush(kVideoStream);
  streaming_ = false;
  havePending_ = false;
}

void MfCaptureDevice::Close() {
  StopStreaming();
  configured_ = false;
  Release(reader_);
  if (source_ != nullptr) source_->Shutdown();
  Release(source_);
  if (mfStarted_) MFShutdown();
  mfStarted_ = false;
  modes_.clear();
  native_.clear();
}

HRESULT MfCaptureDevice::Lost() {
  lost_ = true;
  return kNimbrelErrorDeviceLost;
}

// Reads the next sample into pending_.
HRESULT MfCaptureDevice::TakeSample() {
  for (int attempt = 0; attempt < kEmptySamples; ++attempt) {
    DWORD flags = 0;
    LONGLONG timestamp = 0;
    IMFSample* sample = nullptr;
    const WinHRESULT r = reader_->ReadSample(kVideoStream, 0, nullptr, &flags, &timestamp, &sample);
    if (r == MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED || (flags & MF_SOURCE_READERF_ERROR) != 0 ||
        (flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0) {
      Release(sample);
      return Lost();
    }
    if (FAILED(r)) return FromWinHResult(r);
    if (sample == nullptr) continue;
    IMFMediaBuffer* buffer = nullptr;
    HRESULT result = FromWinHResult(sample->ConvertToContiguousBuffer(&buffer));
    sample->Release();
    if (Failed(result)) return result;
    BYTE* data = nullptr;
    DWORD length = 0;
    result = FromWinHResult(buffer->Lock(&data, nullptr, &length));
    if (Succeeded(result)) {
      pending_.assign(data, data + length);  // the vector keeps its memory from frame to frame
      buffer->Unlock();
      havePending_ = true;
    }
    buffer->Release();
    return result;
  }
  return kNimbrelErrorTimeout;
}

HRESULT MfCaptureDevice::ReadFrame(VideoFormatRecord* record, uint8_t* pixels, uint32_t* byteCount) {
  if (lost_) return kNimbrelErrorDeviceLost;
  if (!streaming_ || reader_ == nullptr) return E_FAIL;
  for (;;) {
    if (!havePending_) {
      const HRESULT r = TakeSample();
      if (Failed(r)) return r;
    }
    int32_t w = 0, h = 0;
    if (!converter_.FrameSize(pending_.data(), pending_.size(), &w, &h)) {
      havePending_ = false;  // a damaged frame is passed over
      continue;
    }
    const uint64_t needed = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 3u;
    DescribeBgrFrame(record, w, h, rate_, 0, 0);
    const uint32_t capacity = *byteCount;
    *byteCount = static_cast<uint32_t>(needed);
    if (pixels == nullptr || capacity < needed) return E_OUTOFMEMORY;  // kept for the next read
    havePending_ = false;
    if (!converter_.Convert(pending_.data(), pending_.size(), pixels)) continue;
    return S_OK;
  }
}

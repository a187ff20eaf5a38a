/*
 * Runs a capture device through the Nimbrel proxy and has its current frame written into a
 * FrameBuffer. Open takes the device from opened to configured to running, learning its frame
 * sizes and setting the properties it requires on the way. ReadFrame then fetches frames and lays
 * the buffer out anew when the device's format differs from it. The size list lives from Open to
 * Close, while boundFrames, width and height outlast Close, which lets SetOutputSize close the
 * device and open it again at another size.
 */
#include "sources/CaptureDeviceSource.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "compositing/FrameBuffer.h"

namespace {

constexpr double kWantedFrameRate = 15.0;
constexpr double kRateWindow = 100.0;
// An entry 65535 or more away from the wanted width or height never wins; entry 0 stands when none
// does.
constexpr int32_t kNearestStart = 0xFFFF;
// No device lists more sizes, codes or rates than this; a larger count is taken as a fault
// of the device and treated as an empty list rather than as a huge allocation.
constexpr uint32_t kMaxListEntries = 1u << 16;

// Negating INT32_MIN would overflow, so it becomes INT32_MAX; -480 becomes 480.
int32_t AbsoluteInt(int32_t v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }

}  // namespace

CaptureDeviceSource::CaptureDeviceSource(const SourceDescriptor* source, const HostWindow* window, int32_t w,
                                         int32_t h, HRESULT* status)
    : width(w),
      height(h),
      hostWindow(window != nullptr ? *window : 0),
      sizeCount(0),
      frameRate(30.0),
      descriptor{},
      boundFrames(nullptr),
      eventCallback(0) {
  if (source != nullptr) std::memcpy(&descriptor, source, sizeof(descriptor));
  if (status != nullptr) *status = source != nullptr ? S_OK : E_FAIL;
}

// Close resets boundFrames, so a buffer given to Open must outlive this object.
CaptureDeviceSource::~CaptureDeviceSource() { (void)CaptureDeviceSource::Close(); }  // no one to tell

int32_t CaptureDeviceSource::IsSameSource(const int32_t* /*kind*/, const SourceDescriptor* other) {
  if (other == nullptr) return 0;
  return std::memcmp(other, &descriptor, sizeof(descriptor)) == 0 ? 1 : 0;
}

void CaptureDeviceSource::ReleaseSizeList() {
  sizeList.reset();
  sizeCount = 0;
}

HRESULT CaptureDeviceSource::Open(FrameBuffer* frames) {
  const SourceDescriptor* dev = &descriptor;
  (void)NimbrelGetState(dev);

  uint32_t count = 0;
  const uint64_t opened = kProxyStateOpened;
  HRESULT r = NimbrelListRequiredProperties(dev, &opened, &count, nullptr);
  if (Failed(r)) return r;
  r = NimbrelSetState(dev, &opened);
  if (Failed(r)) return r;

  // The sizes must be learned before the properties are set, because kPropFrameSize is answered
  // from this list.
  LearnSizeList();
  r = SetRequiredProperties();
  if (Succeeded(r)) r = StartRunning();
  if (Failed(r)) {
    ReleaseSizeList();
    return r;
  }

  boundFrames = frames;
  if (frames != nullptr) {
    frames->Reset();
    // A negative height counts by its magnitude, so 640 by -480 asks for 640 * 480 * 3 = 921600
    // bytes. A failed allocation does not fail Open, because ReadFrame checks the buffer against
    // the frame and allocates again.
    const int32_t h = AbsoluteInt(height);
    (void)AllocateFrames(frames, width, h, 24, static_cast<uint64_t>(width < 0 ? 0 : width) * h * 3u);
  }
  return S_OK;
}

void CaptureDeviceSource::LearnSizeList() {
  const SourceDescriptor* dev = &descriptor;
  ReleaseSizeList();
  uint32_t listed = 0;
  if (Succeeded(NimbrelListPropertyValues(dev, kPropFrameSize, &listed, nullptr)) && listed > 0 &&
      listed <= kMaxListEntries) {
    sizeList.reset(new (std::nothrow) NimbrelFrameSize[listed]());
    if (sizeList) {
      uint32_t filled = listed;
      (void)NimbrelListPropertyValues(dev, kPropFrameSize, &filled, sizeList.get());
      // A device may list fewer the second time; never more than the array holds.
      sizeCount = static_cast<int32_t>(std::min(filled, listed));
    }
  }
}

// Only a failed count query is returned. A property that cannot be set is passed over, and the
// state changes in StartRunning decide whether the device runs.
HRESULT CaptureDeviceSource::SetRequiredProperties() {
  const SourceDescriptor* dev = &descriptor;
  const uint64_t configured = kProxyStateConfigured;
  uint32_t count = 0;
  const HRESULT r = NimbrelListRequiredProperties(dev, &configured, &count, nullptr);
  if (Failed(r)) return r;
  std::unique_ptr<int32_t[]> codes;
  uint32_t codeCount = 0;
  if (count > 0 && count <= kMaxListEntries) {
    codes.reset(new (std::nothrow) int32_t[count]());
    if (codes) {
      uint32_t filled = count;
      (void)NimbrelListRequiredProperties(dev, &configured, &filled, codes.get());
      codeCount = std::min(filled, count);
    }
  }
  for (uint32_t i = 0; i < codeCount; ++i) SetRequiredProperty(codes[i]);
  return S_OK;
}

void CaptureDeviceSource::SetRequiredProperty(int32_t code) {
  const SourceDescriptor* dev = &descriptor;
  NimbrelPropertyValue value;
  switch (code) {
    case kPropHostWindow:
      value.window = hostWindow;
      (void)NimbrelSetProperty(dev, kPropHostWindow, &value);
      break;
    case kPropFrameSize:
      // FindNearestSize fails on an empty list, and then no size is sent, so value is not used
      // unfilled.
      if (Succeeded(FindNearestSize(width, height, &value.width, &value.height))) {
        (void)NimbrelSetProperty(dev, kPropFrameSize, &value);
      }
      break;
    case kPropFrameRate:
      (void)ChooseFrameRate(kWantedFrameRate);
      // The device may not take the chosen rate, so the rate it reports is kept; 15.0 stands in
      // when it reports none.
      if (Succeeded(NimbrelGetProperty(dev, kPropFrameRate, &value))) {
        frameRate.store(value.rate, std::memory_order_relaxed);
      } else {
        frameRate.store(kWantedFrameRate, std::memory_order_relaxed);
      }
      break;
    case kPropEventCallback:
      // 0 means no callback was given, so one has to be set before Open to reach the device.
      if (eventCallback != 0) {
        value.callback = eventCallback;
        value.window = hostWindow;
        (void)NimbrelSetProperty(dev, kPropEventCallback, &value);
      }
      break;
    default:
      break;
  }
}

HRESULT CaptureDeviceSource::StartRunning() {
  const SourceDescriptor* dev = &descriptor;
  const uint64_t configured = kProxyStateConfigured;
  HRESULT r = NimbrelSetState(dev, &configured);
  if (Succeeded(r)) {
    const uint64_t running = NimbrelGetState(dev) | kProxyFlagRunning;
    r = NimbrelSetState(dev, &running);
  }
  if (Failed(r)) {
    const uint64_t released = kProxyStateReleased;
    (void)NimbrelSetState(dev, &released);
  }
  return r;
}

bool CaptureDeviceSource::AllocateFrames(FrameBuffer* frames, int32_t w, int32_t h, int32_t bits,
                                         uint64_t bytes) {
  if (boundFrames != nullptr) boundFrames->Reset();
  if (frames == nullptr) return false;
  if (frames != boundFrames) frames->Reset();
  const int32_t bytesPerPixel = bits / 8;
  // Negative factors count as 0 here, since a cast to unsigned would make them huge; the test
  // below refuses them.
  const uint64_t stride =
      static_cast<uint64_t>(w < 0 ? 0 : w) * static_cast<uint64_t>(bytesPerPixel < 0 ? 0 : bytesPerPixel);
  // The buffer always holds the image its header describes, even when the device reported
  // fewer bytes than its rows need.
  const uint64_t needed = stride * static_cast<uint64_t>(h < 0 ? 0 : h);
  // The stride must fit its int32_t field and the sizes a uint32_t. A stride within INT32_MAX
  // times a height of at most INT32_MAX stays below 2^62, so needed can wrap only where the stride
  // test already refuses.
  if (w < 0 || h < 0 || bytesPerPixel < 0 || stride > INT32_MAX || needed > UINT32_MAX ||
      bytes > UINT32_MAX) {
    return false;
  }
  const uint32_t allocated = static_cast<uint32_t>(std::max(bytes, needed));

  PixelHeader& header = frames->pixelHeader;
  header.width = w;
  header.height = h;
  header.bytesPerPixel = bytesPerPixel;
  header.stride = static_cast<int32_t>(stride);
  ImageDescriptor* d = frames->imageDescriptor;
  d->width = w;
  d->height = h;
  d->layout4 = 0;
  d->layout1 = 0;
  d->layout0 = 1;
  d->layoutFlag = 0;
  d->formatTag = kDefaultFormatTag;
  d->layout3 = 0;
  if (!frames->AllocatePixels(allocated)) {
    frames->Reset();
    return false;
  }
  header.rowOrderTag = kBottomUpTag;
  return true;
}

HRESULT CaptureDeviceSource::FindNearestSize(int32_t wantedWidth, int32_t wantedHeight, int32_t* nearestWidth,
                                             int32_t* nearestHeight) const {
  if (sizeCount <= 0 || !sizeList) return E_FAIL;
  int32_t best = 0;
  int64_t bestWidthDistance = kNearestStart;
  int64_t bestHeightDistance = kNearestStart;
  for (int32_t i = 0; i < sizeCount; ++i) {
    const int64_t dw = std::llabs(static_cast<int64_t>(sizeList[i].width) - wantedWidth);
    const int64_t dh = std::llabs(static_cast<int64_t>(sizeList[i].height) - wantedHeight);
    // An entry must be nearer in both directions. For 640 by 480, a list of 320 by 240, 600 by 400
    // and 1280 by 480 gives distances (320, 240), (40, 80) and (640, 0): the second wins, and the
    // third is passed over because its width is farther.
    if (dw < bestWidthDistance && dh < bestHeightDistance) {
      best = i;
      bestWidthDistance = dw;
      bestHeightDistance = dh;
    }
  }
  *nearestWidth = sizeList[best].width;
  *nearestHeight = sizeList[best].height;
  return S_OK;
}

HRESULT CaptureDeviceSource::ChooseFrameRate(double target) {
  const SourceDescriptor* dev = &descriptor;
  uint32_t n = 0;
  HRESULT r = NimbrelListPropertyValues(dev, kPropFrameRate, &n, nullptr);
  if (Failed(r)) return r;
  // A device that lists no rate leaves its own rate in place.
  if (n == 0 || n > kMaxListEntries) return E_FAIL;
  std::unique_ptr<double[]> rates(new (std::nothrow) double[n]());
  if (!rates) return E_OUTOFMEMORY;
  uint32_t filled = n;
  r = NimbrelListPropertyValues(dev, kPropFrameRate, &filled, rates.get());
  if (Failed(r)) return r;
  filled = std::min(filled, n);
  if (filled == 0) return E_FAIL;

  uint32_t best = 0;
  double bestDistance = kRateWindow;
  for (uint32_t i = 0; i < filled; ++i) {
    const double distance = std::fabs(rates[i] - target);
    // Strictly less keeps the earlier of two equally near rates: for a target of 15, rates 30, 10
    // and 20 lie 15, 5 and 5 away, and 10 is set.
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  NimbrelPropertyValue value;
  value.rate = rates[best];
  return NimbrelSetProperty(dev, kPropFrameRate, &value);
}

HRESULT CaptureDeviceSource::Close() {
  const SourceDescriptor* dev = &descriptor;
  const uint64_t state = NimbrelGetState(dev);
  if (state != kProxyStateReleased) {
    // Keeps the low 16 bits alone, so 0x10003 becomes 0x3; this state is asked for before the
    // release.
    const uint64_t lowered = state & 0xFFFFu;
    const uint64_t released = kProxyStateReleased;
    (void)NimbrelSetState(dev, &lowered);
    (void)NimbrelSetState(dev, &released);
  }
  // boundFrames is reset but not forgotten, because SetOutputSize hands it to Open after Close.
  if (boundFrames != nullptr) boundFrames->Reset();
  ReleaseSizeList();
  return S_OK;
}

HRESULT CaptureDeviceSource::Stop() {
  const uint64_t released = kProxyStateReleased;
  return NimbrelSetState(&descriptor, &released);
}

HRESULT CaptureDeviceSource::Pause() { return S_OK; }
HRESULT CaptureDeviceSource::Run() { return S_OK; }
HRESULT CaptureDeviceSource::Seek(int32_t /*positionMs*/) { return E_FAIL; }
double CaptureDeviceSource::GetFrameRate() { return frameRate.load(std::memory_order_relaxed); }

HRESULT CaptureDeviceSource::ShowSetupDialog(const HostWindow* parent) {
  if (parent == nullptr) return E_POINTER;
  // StartRunning ORs the running flag into the state, which cannot lower the number, so a running
  // device passes this test too.
  if (NimbrelGetState(&descriptor) < kProxyStateConfigured) return E_FAIL;
  return NimbrelShowDialog(&descriptor, kDialogDeviceSettings, *parent);
}

HRESULT CaptureDeviceSource::GetPosition(int32_t* positionMs) {
  if (positionMs == nullptr) return E_POINTER;
  *positionMs = 0;
  return S_OK;
}

HRESULT CaptureDeviceSource::GetDuration(int32_t* durationMs) {
  if (durationMs == nullptr) return E_POINTER;
  *durationMs = -1;
  return S_OK;
}

HRESULT CaptureDeviceSource::ReadFrame(FrameBuffer* frames) {
  if (frames == nullptr) return E_FAIL;
  VideoFormatRecord record{};
  uint32_t byteCount = frames->pixelHeader.pixels != nullptr ? frames->capacity : 0;
  HRESULT r =
      NimbrelReadData(&descriptor, kDataCurrentFrame, &record, frames->pixelHeader.pixels, &byteCount);
  // A reference into record, so it shows the second answer once the frame is read again.
  const BitmapInfoHeader& bmi = record.bmiHeader;
  auto mismatched = [&]() {
    return byteCount > (frames->pixelHeader.pixels != nullptr ? frames->capacity : 0) ||
           bmi.biWidth != frames->pixelHeader.width ||
           AbsoluteInt(bmi.biHeight) != frames->pixelHeader.height;
  };
  // A buffer too small or of another width or height is laid out from the format just reported,
  // and the frame is read again.
  if (r == E_OUTOFMEMORY || mismatched()) {
    if (!AllocateFrames(frames, bmi.biWidth, AbsoluteInt(bmi.biHeight), bmi.biBitCount, byteCount))
      return E_FAIL;
    record = VideoFormatRecord{};
    byteCount = frames->capacity;
    // The second answer stands as it is: a frame that changed again in between fits the
    // buffer anyway (the proxy writes no more than its capacity) and the next read
    // re-negotiates.
    r = NimbrelReadData(&descriptor, kDataCurrentFrame, &record, frames->pixelHeader.pixels, &byteCount);
  }
  if (Failed(r)) return r;

  ImageDescriptor* d = frames->imageDescriptor;
  // The ratio is stored as it is, so 16 and 9 become the display size; the frame's own size is
  // used when either part is 0.
  if (record.dwPictAspectRatioX != 0 && record.dwPictAspectRatioY != 0) {
    d->displayWidth = static_cast<int32_t>(record.dwPictAspectRatioX);
    d->displayHeight = static_cast<int32_t>(record.dwPictAspectRatioY);
  } else {
    d->displayWidth = bmi.biWidth;
    d->displayHeight = AbsoluteInt(bmi.biHeight);
  }
  // A positive biHeight means rows stored bottom-up. AllocateFrames tags its buffers bottom-up, so
  // a frame with biHeight -480 needs its tag cleared here.
  frames->pixelHeader.rowOrderTag = bmi.biHeight > 0 ? kBottomUpTag : 0;
  d->pixelHeader = &frames->pixelHeader;
  return S_OK;
}

HRESULT CaptureDeviceSource::SetOutputSize(int32_t* wantedWidth, int32_t* wantedHeight) {
  if (wantedWidth == nullptr || wantedHeight == nullptr) return E_POINTER;
  int32_t nearestWidth = 0;
  int32_t nearestHeight = 0;
  // Looked up before Close, which empties the size list.
  if (Failed(FindNearestSize(*wantedWidth, *wantedHeight, &nearestWidth, &nearestHeight))) return E_FAIL;
  if (nearestWidth == width && nearestHeight == height) return S_OK;
  if (Failed(Close())) return E_FAIL;
  // Set before Open, which picks the device's size and lays out the buffer from them. Running at
  // 320 by 240 with 640 by 480 also listed, a wish for 700 by 500 ends here as 640 by 480.
  width = nearestWidth;
  height = nearestHeight;
  *wantedWidth = nearestWidth;
  *wantedHeight = nearestHeight;
  return Open(boundFrames);
}

HRESULT CaptureDeviceSource::GetOutputSize(int32_t* outWidth, int32_t* outHeight) {
  if (outWidth == nullptr || outHeight == nullptr) return E_POINTER;
  *outWidth = width;
  *outHeight = height;
  return S_OK;
}

int32_t CaptureDeviceSource::GetKind() { return kSourceCaptureDevice; }

HRESULT CaptureDeviceSource::SetEventCallback(HostEventCallback callback) {
  if (callback == 0) return E_FAIL;
  eventCallback = callback;
  return S_OK;
}

#include "output/VirtualCameraOutput.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "compositing/FrameBuffer.h"
#include "platform/NamedEvent.h"
#include "platform/Pellucam.h"

namespace {

std::unique_ptr<NamedEvent> OpenNamedEvent(std::string_view name) { return NamedEvent::Open(name); }

// The driver is the process's one camera: it is opened for the first output that opens and
// closed with the last one, so that an engine KVX_Release gave up on (whose worker closes its
// output when it ends) never closes the camera under the engine built after it.
std::mutex g_driverMutex;
int g_driverUsers = 0;

// Sizes read from driver lists may be negative (top-down rows); INT32_MIN has no absolute
// value in 32 bits and is read as 0.
int32_t AbsoluteSize(int32_t v) {
  if (v == INT32_MIN) return 0;
  return v < 0 ? -v : v;
}

}  // namespace

VirtualCameraOutput::VirtualCameraOutput() : VirtualCameraOutput(OpenNamedEvent) {}

VirtualCameraOutput::VirtualCameraOutput(EventOpener openEvent)
    : openEvent_(openEvent != nullptr ? openEvent : OpenNamedEvent), frameFormat_{} {}

VirtualCameraOutput::~VirtualCameraOutput() { Close(); }

int32_t VirtualCameraOutput::Open() {
  if (!opened_) {
    std::lock_guard<std::mutex> lock(g_driverMutex);
    if (g_driverUsers == 0 && PellucamOpen() < 0) return 0;
    ++g_driverUsers;
    opened_ = true;
  }
  serviceEvent_ = openEvent_(kServiceEventName);
  return 1;
}

void VirtualCameraOutput::Close() {
  ReturnFrame();
  serviceEvent_.reset();
  if (!opened_) return;
  opened_ = false;
  std::lock_guard<std::mutex> lock(g_driverMutex);
  if (--g_driverUsers == 0) PellucamClose();
}

void VirtualCameraOutput::EnterShared(uint32_t waitMs) {
  if (!serviceEvent_) return;
  // A timeout is not an error: the call goes ahead. A failed wait drops the event for good.
  if (serviceEvent_->Wait(waitMs) == WaitResult::kFailed) {
    serviceEvent_.reset();
    return;
  }
  serviceEvent_->Reset();
}

void VirtualCameraOutput::LeaveShared() {
  if (serviceEvent_) serviceEvent_->Set();
}

void VirtualCameraOutput::QueryOutputSize(int32_t* width, int32_t* height) {
  int32_t w = 320;
  int32_t h = 240;
  EnterShared(kQueryWaitMs);
  uint32_t count = 0;
  // What the driver answers is not needed: only the count and the records it writes are read,
  // into a list zeroed first.
  (void)PellucamGetActualOutputVideoFormatList(nullptr, &count);
  if (count > 0 && ReserveFormats(count)) {
    // The list is kept between polls and grows only when the clients use more formats.
    std::memset(formats_.data(), 0, sizeof(VideoFormatRecord) * count);
    uint32_t returned = count;
    (void)PellucamGetActualOutputVideoFormatList(formats_.data(), &returned);
    const uint32_t walk = returned < count ? returned : count;
    for (uint32_t i = 0; i < walk; ++i) {
      const int32_t fw = AbsoluteSize(formats_[i].bmiHeader.biWidth);
      if (fw > w) {
        w = fw;
        h = AbsoluteSize(formats_[i].bmiHeader.biHeight);
      }
    }
  }
  LeaveShared();
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
}

bool VirtualCameraOutput::ReserveFormats(uint32_t count) {
  if (formats_.size() >= count) return true;
  try {
    formats_.resize(count);
    return true;
  } catch (...) {
    // A count the driver cannot mean (beyond memory): no list, as a failed allocation.
    return false;
  }
}

void VirtualCameraOutput::DescribeFrame(int32_t width, int32_t height) {
  frameFormat_.bmiHeader.biSize = 40;
  frameFormat_.bmiHeader.biPlanes = 1;
  frameFormat_.bmiHeader.biBitCount = 32;
  frameFormat_.bmiHeader.biHeight = height;
  frameFormat_.bmiHeader.biWidth = width;
  frameFormat_.bmiHeader.biSizeImage = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4u;
  frameFormat_.AvgTimePerFrame = int64_t{frameIntervalMs_} * 10000;  // 100 ns units
}

HRESULT VirtualCameraOutput::PushFrame(FrameBuffer* frames) {
  // The driver takes no other frame while its memory is lent: a lent frame that is not the
  // one pushed now goes back first.
  if (lentPixels_ != nullptr && (frames == nullptr || frames->pixelHeader.pixels != lentPixels_))
    ReturnFrame();
  if (frames == nullptr) return E_FAIL;
  const PixelHeader& header = frames->pixelHeader;
  const int32_t stride = header.stride;
  const int32_t height = header.height;
  const int32_t width = header.width;
  // A negative size, or one whose bytes overflow 32 bits or run past the allocation, would
  // hand the driver memory that is not the frame's.
  const uint64_t bytes =
      static_cast<uint64_t>(stride > 0 ? stride : 0) * static_cast<uint64_t>(height > 0 ? height : 0);
  const uint64_t imageBytes =
      static_cast<uint64_t>(width > 0 ? width : 0) * static_cast<uint64_t>(height > 0 ? height : 0) * 4u;
  if (header.pixels == nullptr || stride <= 0 || height <= 0 || width < 0 || bytes == 0 ||
      bytes > frames->capacity || imageBytes > 0xFFFFFFFFu) {
    ReturnFrame();
    return E_FAIL;
  }
  DescribeFrame(width, height);

  EnterShared(kFrameWaitMs);
  const HRESULT r = PellucamSetImageData(&frameFormat_, header.pixels, static_cast<uint32_t>(bytes));
  LeaveShared();
  // Published, the lend is over; refused, the memory goes back.
  if (Failed(r)) ReturnFrame();
  lentPixels_ = nullptr;
  return r;
}

bool VirtualCameraOutput::LendFrame(FrameBuffer* frames, int32_t width, int32_t height, bool* unwritten) {
  if (unwritten != nullptr) *unwritten = false;
  if (frames == nullptr || width <= 0 || height <= 0 || width > INT32_MAX / 4) return false;
  const uint64_t imageBytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u;
  if (imageBytes > 0xFFFFFFFFu) return false;
  ReturnFrame();
  DescribeFrame(width, height);
  // Outside the bracket: lending shows nothing to anyone; the frame becomes visible only when
  // it is pushed, inside the bracket.
  uint8_t* pixels = nullptr;
  uint32_t capacity = 0;
  if (Failed(PellucamLendImageBuffer(&frameFormat_, &pixels, &capacity))) return false;
  if (pixels == nullptr || capacity < imageBytes) {
    (void)PellucamLendImageBuffer(nullptr, nullptr, nullptr);  // nothing this frame can use
    return false;
  }
  lentPixels_ = pixels;
  (void)frames->UseLentMemory(pixels, capacity, width, height);  // fits: checked above
  const bool first = FirstLendSince(pixels, width, height);
  if (unwritten != nullptr) *unwritten = first;
  return true;
}

void VirtualCameraOutput::ReturnFrame() {
  if (lentPixels_ == nullptr) return;
  lentPixels_ = nullptr;
  (void)PellucamLendImageBuffer(nullptr, nullptr, nullptr);  // giving back has nothing to answer
}

bool VirtualCameraOutput::FirstLendSince(const uint8_t* pixels, int32_t width, int32_t height) {
  for (LentMemory& m : lends_) {
    if (m.pixels != pixels) continue;
    const bool first = m.generation != lendGeneration_ || m.width != width || m.height != height;
    m = {pixels, lendGeneration_, width, height};
    return first;
  }
  lends_[nextLend_] = {pixels, lendGeneration_, width, height};
  nextLend_ = (nextLend_ + 1) % kRememberedLends;
  return true;
}

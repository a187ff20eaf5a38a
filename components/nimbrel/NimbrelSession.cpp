#include "components/nimbrel/NimbrelSession.h"

#include <cmath>

#include "components/nimbrel/FrameConverter.h"
#include "components/nimbrel/FrameRateChoice.h"
#include "components/nimbrel/PixelFormats.h"
#include "platform/HostCallGate.h"

namespace {

// Contains the configured bits, so it compares above configured; SetState relies on this numeric
// order of the states.
constexpr uint64_t kRunning = kProxyStateConfigured | kProxyFlagRunning;

double FastestRate(const DeviceMode& mode) {
  double fastest = 0.0;
  for (const FrameInterval& i : mode.intervals) fastest = std::fmax(fastest, i.Rate());
  return fastest;
}

// The count goes in as capacity and comes out as the list's length, so the capacity is saved
// first. For 3 items and room for 2, the caller gets 3 and E_OUTOFMEMORY, with nothing copied.
template <typename T>
HRESULT CopyList(const std::vector<T>& list, uint32_t* count, T* out) {
  const uint32_t capacity = *count;
  *count = static_cast<uint32_t>(list.size());
  if (out == nullptr) return S_OK;
  if (capacity < list.size()) return E_OUTOFMEMORY;
  for (size_t i = 0; i < list.size(); ++i) out[i] = list[i];
  return S_OK;
}

}  // namespace

NimbrelSession::NimbrelSession(std::unique_ptr<CaptureDevice> device) : device_(std::move(device)) {}

NimbrelSession::~NimbrelSession() {
  if (device_) device_->Close();
}

bool NimbrelSession::IsState(uint64_t value) {
  return value == kProxyStateReleased || value == kProxyStateOpened || value == kProxyStateConfigured ||
         value == kRunning;
}

// Takes no lock, so a frame read holding the mutex does not delay it.
uint64_t NimbrelSession::State() { return state_.load(std::memory_order_acquire); }

void NimbrelSession::LearnSizes() {
  sizes_.clear();
  for (const DeviceMode& mode : device_->Modes()) {
    bool known = false;
    for (const NimbrelFrameSize& s : sizes_)
      known = known || (s.width == mode.width && s.height == mode.height);
    if (!known) sizes_.push_back({mode.width, mode.height});
  }
}

// Among the modes of one size the fastest wins, and conversion cost only breaks a tie: a costly
// format at 60 frames a second beats a cheap one at 30. The index must be within sizes_, so
// callers first make sure the device is open.
const DeviceMode& NimbrelSession::ModeForSize(size_t index) const {
  const NimbrelFrameSize size = sizes_[index];
  const DeviceMode* best = nullptr;
  for (const DeviceMode& mode : device_->Modes()) {
    if (mode.width != size.width || mode.height != size.height) continue;
    if (best == nullptr || FastestRate(mode) > FastestRate(*best) ||
        (FastestRate(mode) == FastestRate(*best) &&
         FrameConverter::Cost(mode.pixelFormat) < FrameConverter::Cost(best->pixelFormat))) {
      best = &mode;
    }
  }
  return *best;  // every listed size came from a mode
}

std::vector<FrameInterval> NimbrelSession::Offered(const DeviceMode& mode) const {
  return OfferedIntervals(mode.intervals, userRate_);
}

FrameInterval NimbrelSession::IntervalInUse() const {
  const std::vector<FrameInterval> offered = Offered(ModeForSize(SizeInUse()));
  if (rateChosen_) {
    for (const FrameInterval& i : offered) {
      if (i.numerator == chosenInterval_.numerator && i.denominator == chosenInterval_.denominator) return i;
    }
  }
  return offered.front();
}

HRESULT NimbrelSession::SetState(uint64_t target) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!IsState(target)) return E_INVALIDARG;
  if (target == state_) return S_OK;
  if (target < state_) {
    // Down: undo what the higher states did.
    if (state_ == kRunning) device_->StopStreaming();
    if (target <= kProxyStateOpened && state_ >= kProxyStateConfigured) device_->Unconfigure();
    if (target == kProxyStateReleased) {
      device_->Close();
      sizes_.clear();
      chosenSize_ = -1;
      rateChosen_ = false;
      lossReported_ = false;
    }
    state_ = target;
    return S_OK;
  }
  if (target == kProxyStateOpened) {  // from released
    userRate_ = ChosenFrameRate();
    const HRESULT r = device_->Open();
    if (Failed(r)) return r;
    LearnSizes();
    if (sizes_.empty()) {
      device_->Close();
      return kNimbrelErrorFormatRefused;
    }
    state_ = target;
    return S_OK;
  }
  if (target == kProxyStateConfigured) {
    if (state_ != kProxyStateOpened) return E_INVALIDARG;
    const HRESULT r = device_->Configure(ModeForSize(SizeInUse()), IntervalInUse());
    if (Failed(r)) return r;
    state_ = target;
    return S_OK;
  }
  if (state_ != kProxyStateConfigured) return E_INVALIDARG;  // running asked from below configured
  const HRESULT r = device_->Start();
  if (Failed(r)) return r;
  state_ = target;
  return S_OK;
}

HRESULT NimbrelSession::ListValues(int32_t code, uint32_t* count, void* values) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sizes_.empty()) return E_FAIL;  // not opened
  if (code == kPropFrameSize) return CopyList(sizes_, count, static_cast<NimbrelFrameSize*>(values));
  if (code != kPropFrameRate) return E_INVALIDARG;
  std::vector<double> rates;
  for (const FrameInterval& i : Offered(ModeForSize(SizeInUse()))) {
    const double rate = i.Rate();
    bool known = false;
    for (double r : rates) known = known || std::fabs(r - rate) < 1e-9;
    if (!known) rates.push_back(rate);
  }
  return CopyList(rates, count, static_cast<double*>(values));
}

HRESULT NimbrelSession::GetProperty(int32_t code, NimbrelPropertyValue* value) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (code) {
    case kPropHostWindow:
      value->window = window_;
      return S_OK;
    case kPropFrameSize: {
      if (sizes_.empty()) return E_FAIL;
      const DeviceMode& mode = ModeForSize(SizeInUse());
      value->width = mode.width;
      value->height = mode.height;
      return S_OK;
    }
    case kPropFrameRate:
      if (sizes_.empty()) return E_FAIL;
      // Once configured, the device's own rate is reported, since a choice made later has not
      // reached it yet.
      value->rate = state_ >= kProxyStateConfigured ? device_->CurrentRate() : IntervalInUse().Rate();
      return S_OK;
    case kPropEventCallback:
      value->callback = callback_;
      value->window = callbackWindow_;
      return S_OK;
    default:
      return E_INVALIDARG;
  }
}

HRESULT NimbrelSession::SetProperty(int32_t code, const NimbrelPropertyValue& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (code) {
    case kPropHostWindow:
      window_ = value.window;
      return S_OK;
    case kPropFrameSize:
      for (size_t i = 0; i < sizes_.size(); ++i) {
        if (sizes_[i].width == value.width && sizes_[i].height == value.height) {
          chosenSize_ = static_cast<int64_t>(i);
          return S_OK;
        }
      }
      return E_INVALIDARG;  // only listed sizes
    case kPropFrameRate: {
      if (sizes_.empty()) return E_FAIL;
      if (!(value.rate > 0.0) || !std::isfinite(value.rate)) return E_INVALIDARG;
      // The listed interval whose rate is nearest, when it is within half a percent.
      const std::vector<FrameInterval> offered = Offered(ModeForSize(SizeInUse()));
      const FrameInterval* best = nullptr;
      for (const FrameInterval& i : offered) {
        if (best == nullptr || std::fabs(i.Rate() - value.rate) < std::fabs(best->Rate() - value.rate))
          best = &i;
      }
      if (best == nullptr || std::fabs(best->Rate() - value.rate) > value.rate * 0.005) return E_INVALIDARG;
      chosenInterval_ = *best;
      rateChosen_ = true;
      return S_OK;
    }
    case kPropEventCallback:
      callback_ = value.callback;
      callbackWindow_ = value.window;
      return S_OK;
    default:
      return E_INVALIDARG;
  }
}

HRESULT NimbrelSession::ReadData(VideoFormatRecord* record, uint8_t* pixels, uint32_t* byteCount) {
  uintptr_t callback = 0;
  NimbrelWindow window = 0;
  HRESULT r;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != kRunning) return E_FAIL;
    r = device_->ReadFrame(record, pixels, byteCount);
    if (r == kNimbrelErrorDeviceLost && !lossReported_) {
      lossReported_ = true;
      callback = callback_;
      window = callbackWindow_;
    }
  }
  if (callback != 0) {
    HostCallScope host;  // the host's code: not called once the engine was given up on
    if (host) reinterpret_cast<NimbrelEventCallback>(callback)(kNimbrelEventDeviceLost, 0, 0, window);
  }
  return r;
}

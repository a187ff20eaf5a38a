/*
 * Turns each proxy call into a line of text, looks that text up among the scripted failures, and
 * otherwise answers from the script fields. The static entry points reach the object through
 * gCurrent and hold its mutex for the whole call. State, frame size and rate set by successful
 * calls are kept, and the state and rate are served back by later reads. ReadData works through
 * the queue of frames, keeping the last one.
 */
#include "tests/fakes/FakeNimbrel.h"

#include <cstdio>
#include <cstring>

namespace {

FakeNimbrel* gCurrent = nullptr;

// The text becomes part of the recorded call, so changing its format also changes what FailOn has
// to be given.
std::string Hex(uint64_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

// %g drops trailing zeros: 30.0 is recorded as "30" and 7.5 as "7.5".
std::string Rate(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

// The entries are positional and must follow the field order of NimbrelApi. previous_ takes the
// old gCurrent before the body replaces it.
FakeNimbrel::FakeNimbrel()
    : api_{EnumDevices, GetState,    SetState, ListRequired, ListValues,
           GetProperty, SetProperty, ReadData, ShowDialog},
      previous_(gCurrent) {
  gCurrent = this;
  installed_ = new ScopedComponent<NimbrelApi>(&api_);
}

FakeNimbrel::~FakeNimbrel() {
  // The table goes first, while gCurrent still points here. Nested fakes must end in reverse order
  // of creation for previous_ to stay valid.
  delete installed_;
  gCurrent = previous_;
}

FakeNimbrel* FakeNimbrel::Current() { return gCurrent; }

std::vector<std::string> FakeNimbrel::Calls() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return calls_;
}

void FakeNimbrel::ClearCalls() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  calls_.clear();
}

void FakeNimbrel::FailOn(const std::string& call, HRESULT result) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The failure stays in force until the same text is given another result; S_OK cancels it.
  // ClearCalls does not remove it.
  failures_[call] = result;
}

// The caller must hold mutex_. The call is logged even when it is scripted to fail, and the match
// is on the whole text, so a failure for "SetProperty(6,320x240)" leaves other sizes working.
HRESULT FakeNimbrel::Record(const SourceDescriptor* dev, const std::string& call) {
  calls_.push_back(call);
  lastDev = dev;
  auto it = failures_.find(call);
  return it == failures_.end() ? S_OK : it->second;
}

HRESULT FakeNimbrel::EnumDevices(DeviceEnumRecord* /*record*/, int32_t* count, uintptr_t /*list*/) {
  FakeNimbrel* f = Current();
  std::lock_guard<std::recursive_mutex> lock(f->mutex_);
  HRESULT r = f->Record(nullptr, "EnumDevices");
  if (Succeeded(r) && count != nullptr) *count = 0;
  return r;
}

uint64_t FakeNimbrel::GetState(const SourceDescriptor* dev) {
  FakeNimbrel* f = Current();
  std::lock_guard<std::recursive_mutex> lock(f->mutex_);
  // The result is dropped because this call returns a state, not an HRESULT; FailOn has no effect
  // on it.
  f->Record(dev, "GetState");
  return f->state;
}

HRESULT FakeNimbrel::SetState(const SourceDescriptor* dev, const uint64_t* state) {
  FakeNimbrel* f = Current();
  std::lock_guard<std::recursive_mutex> lock(f->mutex_);
  HRESULT r = f->Record(dev, "SetState(" + Hex(*state) + ")");
  // A refused change leaves the old state for GetState to report.
  if (Succeeded(r)) f->state = *state;
  return r;
}

HRESULT FakeNimbrel::ListRequired(const SourceDescriptor* dev, const uint64_t* state, uint32_t* count,
                                  int32_t* codes) {
  FakeNimbrel* f = Current();
  std::lock_guard<std::recursive_mutex> lock(f->mutex_);
  HRESULT r = f->Record(dev, "ListRequired(" + Hex(*state) + (codes ? ",array)" : ",count)"));
  if (Failed(r)) return r;
  // Any state other than kProxyStateConfigured gets the list for opened.
  const std::vector<int32_t>& list =
      *state == kProxyStateConfigured ? f->requiredForConfigured : f->requiredForOpened;
  if (codes != nullptr) {
    // Copies no more than the caller has room for, but the count then reports the full list: room
    // for 2 of 4 codes yields 2 codes and a count of 4.
    for (uint32_t i = 0; i < *count && i < list.size(); ++i) codes[i] = list[i];
  }
  *count = static_cast<uint32_t>(list.size());
  return S_OK;
}

HRESULT FakeNimbrel::ListValues(const SourceDescriptor* dev, int32_t code, uint32_t* count, void* values) {
  FakeNimbrel* f = Current();
  std::lock_guard<std::recursive_mutex> lock(f->mutex_);
  HRESULT r = f->Record(dev, "ListValues(" + std::to_string(code) + (values ? ",array)" : ",count)"));
  if (Failed(r)) return r;
  if (code == kPropFrameSize) {
    if (values != nullptr) {
      auto* out = static_cast<NimbrelFrameSize*>(values);
      for (uint32_t i = 0; i < *count && i < f->sizes.size(); ++i) out[i] = f->sizes[i];
    }
    *count = static_cast<uint32_t>(f->sizes.size());
    return S_OK;
  }
  if (code == kPropFrameRate) {
    if (values != nullptr) {
      auto* out = static_cast<double*>(values);
      for (uint32_t i = 0; i < *count && i < f->rates.size(); ++i) out[i] = f->rates[i];
    }
    *count = static_cast<uint32_t>(f->rates.size());
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT FakeNimbrel::GetProperty(const SourceDescriptor* dev, int32_t code, NimbrelPropertyValue* value) {
  FakeNimbrel* f = Current();
  std::lock_guard<std::recursive_mutex> lock(f->mutex_);
  HRESULT r = f->Record(dev, "GetProperty(" + std::to_string(code) + ")");
  if (Failed(r)) return r;
  // Only the frame rate can be read back; it is the last one set, or 0.0 before that.
  if (code != kPropFrameRate || !f->rateReadable) return E_FAIL;
  value->rate = f->chosenRate;
  return S_OK;
}

HRESULT FakeNimbrel::SetProperty(const SourceDescriptor* dev, int32_t code,
                                 const NimbrelPropertyValue* value) {
  FakeNimbrel* f = Current();
  std::lock_guard<std::recursive_mutex> lock(f->mutex_);
  // The text is built from the fields that belong to the property, before the failure lookup, so a
  // test can refuse one particular value.
  std::string text = "SetProperty(" + std::to_string(code) + ",";
  switch (code) {
    case kPropHostWindow:
      text += "window=" + std::to_string(value->window);
      break;
    case kPropFrameSize:
      text += std::to_string(value->width) + "x" + std::to_string(value->height);
      break;
    case kPropFrameRate:
      text += Rate(value->rate);
      break;
    case kPropEventCallback:
      text += "callback=" + std::to_string(value->callback) + ",window=" + std::to_string(value->window);
      break;
    default:
      text += "?";
      break;
  }
  HRESULT r = f->Record(dev, text + ")");
  if (Failed(r)) return r;
  // Remembered only after success, so a refused size or rate leaves the earlier one in place.
  if (code == kPropFrameSize) f->lastSize = *value;
  if (code == kPropFrameRate) f->chosenRate = value->rate;
  return S_OK;
}

HRESULT FakeNimbrel::ReadData(const SourceDescriptor* dev, int32_t code, VideoFormatRecord* record,
                              uint8_t* pixels, uint32_t* byteCount) {
  FakeNimbrel* f = Current();
  std::lock_guard<std::recursive_mutex> lock(f->mutex_);
  HRESULT r = f->Record(dev, "ReadData(" + std::to_string(code) + ")");
  ++f->readCount;
  if (Failed(r)) return r;
  if (f->frames.empty()) return E_FAIL;
  // A copy, because pop_front below destroys the queue's own element while its result is still
  // needed.
  const Frame frame = f->frames.front();
  if (Failed(frame.result)) {
    // A scripted failure is used up like a frame, unless it is the last entry, which then repeats.
    if (f->frames.size() > 1) f->frames.pop_front();
    return frame.result;
  }
  // A negative height marks top-down rows, so the size uses its magnitude. The default frame needs
  // 320 * 240 * 3 = 230400 bytes; no row padding is added.
  const int32_t rows = frame.height < 0 ? -frame.height : frame.height;
  const uint32_t needed = static_cast<uint32_t>(frame.width) * rows * (frame.bitCount / 8);
  record->dwPictAspectRatioX = frame.aspectX;
  record->dwPictAspectRatioY = frame.aspectY;
  record->bmiHeader.biSize = sizeof(BitmapInfoHeader);
  record->bmiHeader.biWidth = frame.width;
  record->bmiHeader.biHeight = frame.height;
  record->bmiHeader.biBitCount = frame.bitCount;
  record->bmiHeader.biSizeImage = needed;
  const uint32_t capacity = *byteCount;
  *byteCount = needed;
  // The header and needed size are already filled in, so a caller can ask with null pixels,
  // allocate and read again. The frame stays at the head of the queue for that second read.
  if (pixels == nullptr || capacity < needed) return E_OUTOFMEMORY;
  std::memset(pixels, frame.fill, needed);
  if (f->frames.size() > 1) f->frames.pop_front();
  return S_OK;
}

HRESULT FakeNimbrel::ShowDialog(const SourceDescriptor* dev, int32_t code, NimbrelWindow parent) {
  FakeNimbrel* f = Current();
  std::lock_guard<std::recursive_mutex> lock(f->mutex_);
  return f->Record(dev, "ShowDialog(" + std::to_string(code) + ",parent=" + std::to_string(parent) + ")");
}

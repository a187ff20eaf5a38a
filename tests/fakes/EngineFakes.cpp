/*
 * Answers the component calls from free functions that find their script and their counters
 * through EngineFakes::current. They use that pointer unchecked, so a fake must be alive for as
 * long as code may call through the installed tables. A frame's memory travels from PcLend to
 * PcSetImage or back to PcLend with a null format, and lentNow marks the loan in between. The
 * format list is shared under formatsMutex.
 */
#include "tests/fakes/EngineFakes.h"

#include <algorithm>
#include <cstring>

#include "platform/ComponentTable.h"

EngineFakes* EngineFakes::current = nullptr;

namespace {

HRESULT Initialize(const MediaInitRecord* record) {
  EngineFakes* f = EngineFakes::current;
  int n = ++f->mediaInits;
  if (record == nullptr || record->fileOpen == nullptr) return E_POINTER;
  // The failed call gives its number back. With failMediaInitAtCall at 2, call one leaves the
  // count at 1, call two fails and restores it to 1, and a third call is number 2 again and fails
  // too.
  if (f->failMediaInitAtCall.load() == n) {
    --f->mediaInits;  // a failed initialisation is not counted as one to undo
    return E_FAIL;
  }
  return S_OK;
}
HRESULT Uninitialize() {
  ++EngineFakes::current->mediaUninits;
  return S_OK;
}
int32_t OxStart() { return ++EngineFakes::current->oxtellStarts; }
int32_t OxStop() { return ++EngineFakes::current->oxtellStops; }
int32_t PcOpen() {
  ++EngineFakes::current->pellucamOpens;
  return EngineFakes::current->pellucamOpenResult.load();
}
void PcClose() { ++EngineFakes::current->pellucamCloses; }
HRESULT PcFormats(VideoFormatRecord* list, uint32_t* count) {
  EngineFakes* f = EngineFakes::current;
  std::lock_guard<std::mutex> lock(f->formatsMutex);
  if (list == nullptr) {
    ++f->formatQueries;
    *count = static_cast<uint32_t>(f->formats.size());
    return S_OK;
  }
  // Bounded by both the caller's room and the list, which may have changed since the count query:
  // room for 3 and one format gives one record and a count of 1.
  uint32_t n = std::min<uint32_t>(*count, static_cast<uint32_t>(f->formats.size()));
  for (uint32_t i = 0; i < n; ++i) list[i] = f->formats[i];
  *count = n;
  return S_OK;
}
HRESULT PcSetImage(const VideoFormatRecord* format, const uint8_t* pixels, uint32_t bytes) {
  EngineFakes* f = EngineFakes::current;
  // The exchange ends the loan even when the push is then refused.
  const uint8_t* lent = f->lentNow.exchange(nullptr);
  // As the real camera: while memory is lent, only the frame in it may be published.
  if (lent != nullptr && pixels != lent) return E_FAIL;
  if (lent != nullptr) ++f->framesPublishedInPlace;
  f->lastPushedPixels = pixels;
  f->lastPushedBytes = bytes;
  f->lastPushedWidth = format->bmiHeader.biWidth;
  ++f->framesPushed;
  return S_OK;
}
HRESULT PcLend(const VideoFormatRecord* format, uint8_t** pixels, uint32_t* capacity) {
  EngineFakes* f = EngineFakes::current;
  if (format == nullptr) {
    // Counts a return only while a loan is open, so returning after a push adds nothing.
    if (f->lentNow.exchange(nullptr) != nullptr) ++f->framesReturned;
    return S_OK;
  }
  if (!f->lends.load()) return E_NOTIMPL;
  if (f->lentNow.load() != nullptr) return E_FAIL;
  // The running count picks areas 0, 1, 2, then 0 again.
  std::vector<uint8_t>& area = f->lentAreas[f->framesLent++ % 3];
  *pixels = area.data();
  *capacity = static_cast<uint32_t>(area.size());
  f->lentNow = area.data();
  return S_OK;
}
HRESULT PcUsing(int32_t* count) {
  *count = 0;
  return S_OK;
}
HRESULT Enum(DeviceEnumRecord* record, int32_t* count, uintptr_t list) {
  EngineFakes* f = EngineFakes::current;
  ++f->enumCalls;
  // enumCalls is raised before this wait, so a test can see that the enumeration has begun while
  // it is still held.
  if (Event* gate = f->enumGate.load()) gate->Wait(kInfinite);
  f->lastEnumRecord = *record;
  f->lastEnumListArgument = list;
  *count = f->enumCount.load();
  return f->enumResult.load();
}

const TessaryApi kTessary = [] {
  TessaryApi api{};
  api.initialize = Initialize;
  api.uninitialize = Uninitialize;
  return api;
}();
const OxtellApi kOxtell = {OxStart, OxStop};
const PellucamApi kPellucam = [] {
  PellucamApi api{};
  api.open = PcOpen;
  api.close = PcClose;
  api.getActualOutputVideoFormatList = PcFormats;
  api.setImageData = PcSetImage;
  api.usingCheck = PcUsing;
  api.lendImageBuffer = PcLend;
  return api;
}();
const NimbrelApi kNimbrel = [] {
  NimbrelApi api{};
  api.enumDevices = Enum;
  return api;
}();

}  // namespace

EngineFakes::EngineFakes() {
  // Set before the tables go in, because their functions dereference it.
  current = this;
  Component<TessaryApi>::Install(&kTessary);
  Component<OxtellApi>::Install(&kOxtell);
  Component<PellucamApi>::Install(&kPellucam);
  Component<NimbrelApi>::Install(&kNimbrel);
}

EngineFakes::~EngineFakes() {
  Component<TessaryApi>::Install(nullptr);
  Component<OxtellApi>::Install(nullptr);
  Component<PellucamApi>::Install(nullptr);
  Component<NimbrelApi>::Install(nullptr);
  current = nullptr;
}

void EngineFakes::SetClientSize(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(formatsMutex);
  formats.clear();
  VideoFormatRecord r{};
  r.bmiHeader.biWidth = width;
  r.bmiHeader.biHeight = height;
  formats.push_back(r);
}

void EngineFakes::LendFrames(uint32_t bytes, uint8_t fill) {
  // Filled before lends is switched on, so a lend never sees unsized areas. Resizing can move the
  // memory, so no earlier loan may still be in use.
  for (std::vector<uint8_t>& area : lentAreas) area.assign(bytes, fill);
  lends = true;
}

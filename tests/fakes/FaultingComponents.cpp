/*
 * Puts a forwarding layer in front of eight component tables and makes one chosen entry fail on
 * demand. The constructor saves the installed tables in gInner and installs the wrappers; the
 * destructor puts the saved tables back. A wrapper asks Due whether its name is the armed one,
 * then answers with an error, forwards the call, or forwards it and alters the real answer. The
 * names passed to Due must match those in Entries letter for letter. Some wrappers also keep
 * counts of live objects and frames in the current instance.
 */
#include "tests/fakes/FaultingComponents.h"

#include <cmath>
#include <cstring>
#include <tuple>

#include "platform/ComponentTable.h"
#include "platform/DravCore.h"
#include "platform/Nimbrel.h"
#include "platform/Ostrel.h"
#include "platform/Oxtell.h"
#include "platform/Pellucam.h"
#include "platform/uQb.h"
#include "platform/uRovenna.h"
#include "platform/uTessary.h"

// The live instance, or null. Table entries are plain function pointers and carry no object, so
// the wrappers find their state through this.
FaultingComponents* FaultingComponents::current = nullptr;

namespace {

using M = FaultMode;

// The tables that were installed before the fake, which it forwards to.
template <typename Api>
const Api* gInner = nullptr;

// Calls `entry` of the table the fake stands in front of, or answers as a missing library.
template <typename Api, typename R, typename... P, typename... A>
R Inner(R (*Api::*entry)(P...), R missing, A... args) {
  // R is deduced from both the entry and `missing`, so the fallback must have the entry's exact
  // return type; hence int32_t{-1} or uint64_t{0} at the calls.
  const Api* api = gInner<Api>;
  if (api == nullptr || api->*entry == nullptr) return missing;
  return (api->*entry)(args...);
}

template <typename Api, typename... P, typename... A>
void InnerVoid(void (*Api::*entry)(P...), A... args) {
  const Api* api = gInner<Api>;
  if (api != nullptr && api->*entry != nullptr) (api->*entry)(args...);
}

// Needs a live instance. The wrappers are installed only between the constructor and the
// destructor, which is what makes the dereference valid.
FaultingComponents& Fake() { return *FaultingComponents::current; }

// Whether `entry` fails now, in which mode; a fault that answers counts as a hit.
bool Due(const char* entry, M* mode) {
  return FaultingComponents::current != nullptr && Fake().Due(entry, mode);
}
bool DueError(const char* entry) {
  M mode;
  // `mode` is set only when Due returns true, so the order of this test matters. Another mode
  // armed on the same entry returns false without a hit, and the wrapper goes on to the real call.
  if (!Due(entry, &mode) || mode != M::kError) return false;
  Fake().Hit();
  return true;
}
// The mode armed on `entry` (for faults applied to a real answer), or false.
bool DueMutation(const char* entry, M* mode) { return Due(entry, mode) && *mode != M::kError; }

// ---- The capture proxy -------------------------------------------------------------------

HRESULT EnumDevices(DeviceEnumRecord* record, int32_t* count, uintptr_t list) {
  // An error fault answers before the real call, so the proxy does not see the request and the
  // output arguments stay as the caller left them. The plain forwarders below work the same way.
  if (DueError("NimbrelEnumDevices")) return E_FAIL;
  return Inner(&NimbrelApi::enumDevices, E_FAIL, record, count, list);
}

uint64_t GetState(const SourceDescriptor* dev) {
  // This entry returns a state and no HRESULT, so its error is the released state. An absent
  // library reads as 0 instead.
  if (DueError("NimbrelGetState")) return kProxyStateReleased;
  return Inner(&NimbrelApi::getState, uint64_t{0}, dev);
}

HRESULT SetState(const SourceDescriptor* dev, const uint64_t* state) {
  if (DueError("NimbrelSetState")) return E_FAIL;
  return Inner(&NimbrelApi::setState, E_FAIL, dev, state);
}

HRESULT ListRequired(const SourceDescriptor* dev, const uint64_t* state, uint32_t* count, int32_t* codes) {
  if (DueError("NimbrelListRequiredProperties")) return E_FAIL;
  const HRESULT r = Inner(&NimbrelApi::listRequiredProperties, E_FAIL, dev, state, count, codes);
  M mode;
  // The mutation is asked for last, after the real call has succeeded, so a proxy that fails by
  // itself is not taken for a hit. `codes` keeps what the proxy wrote; just the count changes.
  if (Succeeded(r) && count != nullptr && DueMutation("NimbrelListRequiredProperties", &mode)) {
    Fake().Hit();
    *count = 0;  // the device requires nothing
  }
  return r;
}

HRESULT ListValues(const SourceDescriptor* dev, int32_t code, uint32_t* count, void* values) {
  if (DueError("NimbrelListPropertyValues")) return E_FAIL;
  const HRESULT r = Inner(&NimbrelApi::listPropertyValues, E_FAIL, dev, code, count, values);
  M mode;
  // The wrong-size fault replaces the first listed value and keeps the count and the other values.
  // A call with null `values` therefore gets the real count.
  if (Failed(r) || count == nullptr || !DueMutation("NimbrelListPropertyValues", &mode)) return r;
  Fake().Hit();
  if (mode == M::kZeroSize) {
    *count = 0;  // a device that lists nothing
  } else if (values != nullptr && *count > 0 && code == kPropFrameSize) {
    static_cast<NimbrelFrameSize*>(values)[0] = {12345, 3};  // a size the device cannot deliver
  } else if (values != nullptr && *count > 0 && code == kPropFrameRate) {
    // The element type of `values` depends on `code`: doubles for the frame rate, NimbrelFrameSize
    // for the size. The cast must follow the same code as the test before it.
    static_cast<double*>(values)[0] = 1e9;
  }
  return r;
}

HRESULT GetProperty(const SourceDescriptor* dev, int32_t code, NimbrelPropertyValue* value) {
  if (DueError("NimbrelGetProperty")) return E_FAIL;
  const HRESULT r = Inner(&NimbrelApi::getProperty, E_FAIL, dev, code, value);
  M mode;
  if (Succeeded(r) && value != nullptr && DueMutation("NimbrelGetProperty", &mode)) {
    Fake().Hit();
    // The three fields change whatever `code` was asked. In wrong-size mode 640x480 becomes
    // 1281x241, an odd size of another shape, and the rate becomes NaN, for which comparisons such
    // as `rate < limit` are false.
    value->width = mode == M::kZeroSize ? 0 : value->width * 2 + 1;
    value->height = mode == M::kZeroSize ? 0 : value->height / 2 + 1;
    value->rate = mode == M::kZeroSize ? 0.0 : std::nan("");
  }
  return r;
}

HRESULT SetProperty(const SourceDescriptor* dev, int32_t code, const NimbrelPropertyValue* value) {
  if (DueError("NimbrelSetProperty")) return E_FAIL;
  return Inner(&NimbrelApi::setProperty, E_FAIL, dev, code, value);
}

HRESULT ReadData(const SourceDescriptor* dev, int32_t code, VideoFormatRecord* record, uint8_t* pixels,
                 uint32_t* byteCount) {
  if (DueError("NimbrelReadData")) return E_FAIL;
  const HRESULT r = Inner(&NimbrelApi::readData, E_FAIL, dev, code, record, pixels, byteCount);
  M mode;
  // The test is for S_OK itself, not Succeeded, so another success code passes through unaltered,
  // as do failures.
  if (r != S_OK || record == nullptr || byteCount == nullptr || !DueMutation("NimbrelReadData", &mode))
    return r;
  // A reference into the caller's record, so the changes below are what the caller reads back. The
  // pixels are not touched in any mode.
  BitmapInfoHeader& bmi = record->bmiHeader;
  Fake().Hit();
  switch (mode) {
    case M::kShortRead:
      *byteCount /= 2;
      break;  // the record still names the whole frame
    case M::kZeroSize:
      bmi.biWidth = 0;
      bmi.biHeight = 0;
      *byteCount = 0;
      break;
    default:  // a smaller frame than negotiated, in the first bytes of the buffer
      // 640x480 becomes 320x240 with 320 * 240 * 3 = 230400 bytes, counted as 24-bit pixels
      // without row padding. The guard keeps a halved side from reaching 0 and leaves a negative
      // height, as top-down bitmaps have, alone.
      if (bmi.biWidth >= 2 && bmi.biHeight >= 2) {
        bmi.biWidth /= 2;
        bmi.biHeight /= 2;
        *byteCount = static_cast<uint32_t>(bmi.biWidth) * static_cast<uint32_t>(bmi.biHeight) * 3u;
        bmi.biSizeImage = *byteCount;
      }
      break;
  }
  return r;
}

HRESULT ShowDialog(const SourceDescriptor* dev, int32_t code, NimbrelWindow parent) {
  if (DueError("NimbrelShowDialog")) return E_FAIL;
  return Inner(&NimbrelApi::showDialog, E_FAIL, dev, code, parent);
}

// ---- The media library ---------------------------------------------------------------------

HRESULT MediaInit(const MediaInitRecord* record) {
  if (DueError("MIInitialize")) return E_FAIL;
  const HRESULT r = Inner(&TessaryApi::initialize, E_FAIL, record);
  // Counted only when the library really initialized. An injected error returns earlier, so a
  // caller that rightly skips the uninitialize leaves the count even.
  if (Succeeded(r)) ++Fake().mediaInits_;
  return r;
}

// Releases as asked; the fault is only in the answer.
HRESULT MediaUninit() {
  const HRESULT r = Inner(&TessaryApi::uninitialize, E_FAIL);
  if (Succeeded(r)) --Fake().mediaInits_;
  // DueError is asked after the real call and the count, so with the error armed the library is
  // still released and mediaInits_ still drops; the caller just hears that it failed.
  return DueError("MIUnInitialize") ? E_FAIL : r;
}

// A handle of 0 means failure, and `result` is optional. The count rises only for a real object,
// which ReleaseObject matches by ignoring 0.
MediaObject Create(const char16_t* path, uint32_t packedSize, int32_t outputFormat, HRESULT* result) {
  if (DueError("MINewCreateMediaObject")) {
    if (result != nullptr) *result = E_FAIL;
    return 0;
  }
  const MediaObject object =
      Inner(&TessaryApi::newCreateMediaObject, MediaObject{0}, path, packedSize, outputFormat, result);
  if (object != 0) ++Fake().mediaObjects_;
  return object;
}

HRESULT Durations(MediaObject object, int32_t* durationMs, void* reserved) {
  if (DueError("MIGetDurations")) return E_FAIL;
  const HRESULT r = Inner(&TessaryApi::getDurations, E_FAIL, object, durationMs, reserved);
  M mode;
  // The call still reports success, so a caller that checks just the result goes on with a
  // duration of 0.
  if (Succeeded(r) && durationMs != nullptr && DueMutation("MIGetDurations", &mode)) {
    Fake().Hit();
    *durationMs = 0;
  }
  return r;
}

HRESULT ObjectInfo(MediaObject object, MediaObjectInfo* info) {
  if (DueError("MIGetMediaObjectInfo")) return E_FAIL;
  return Inner(&TessaryApi::getMediaObjectInfo, E_FAIL, object, info);
}

HRESULT IsVideo(MediaObject object, int32_t* flag, void* reserved) {
  if (DueError("MIIsVideo")) return E_FAIL;
  return Inner(&TessaryApi::isVideo, E_FAIL, object, flag, reserved);
}

HRESULT IsImage(MediaObject object, int32_t* flag) {
  if (DueError("MIIsImage")) return E_FAIL;
  return Inner(&TessaryApi::isImage, E_FAIL, object, flag);
}

HRESULT ReleaseObject(MediaObject object) {
  const HRESULT r = Inner(&TessaryApi::releaseMediaObject, E_FAIL, object);
  // Follows the real result, not the faulted one: an object the library released counts as gone
  // even if the caller is then told E_FAIL.
  if (Succeeded(r) && object != 0) --Fake().mediaObjects_;
  return DueError("MIReleaseMediaObject") ? E_FAIL : r;
}

HRESULT VideoState(MediaObject object, int32_t state, int32_t reserved) {
  if (DueError("MISetVideoState")) return E_FAIL;
  return Inner(&TessaryApi::setVideoState, E_FAIL, object, state, reserved);
}

HRESULT SeekTo(MediaObject object, int32_t positionMs) {
  if (DueError("MIVideoSeekTo")) return E_FAIL;
  return Inner(&TessaryApi::videoSeekTo, E_FAIL, object, positionMs);
}

HRESULT FrameRate(MediaObject object, double* rate) {
  if (DueError("MIGetVideoFrameRate")) return E_FAIL;
  const HRESULT r = Inner(&TessaryApi::getVideoFrameRate, E_FAIL, object, rate);
  M mode;
  // A rate of 0 comes with a success code, so a caller that turns it into a frame interval by
  // division has to check the value too.
  if (Succeeded(r) && rate != nullptr && DueMutation("MIGetVideoFrameRate", &mode)) {
    Fake().Hit();
    *rate = 0.0;
  }
  return r;
}

HRESULT FrameSize(MediaObject object, int32_t* width, int32_t* height) {
  if (DueError("MIGetVideoFrameSize")) return E_FAIL;
  const HRESULT r = Inner(&TessaryApi::getVideoFrameSize, E_FAIL, object, width, height);
  M mode;
  // In wrong-size mode 320x240 becomes 641x121. Both pointers must be set, or the answer passes
  // unaltered without a hit.
  if (Succeeded(r) && width != nullptr && height != nullptr && DueMutation("MIGetVideoFrameSize", &mode)) {
    Fake().Hit();
    *width = mode == M::kZeroSize ? 0 : *width * 2 + 1;
    *height = mode == M::kZeroSize ? 0 : *height / 2 + 1;
  }
  return r;
}

HRESULT InitStream(MediaObject object, int32_t width, int32_t height, int32_t outputFormat) {
  if (DueError("MIInitializeVideoStream")) return E_FAIL;
  return Inner(&TessaryApi::initializeVideoStream, E_FAIL, object, width, height, outputFormat);
}

HRESULT FrameData(MediaObject object, ImageDescriptor* descriptor, uint32_t positionMs) {
  if (DueError("MIGetVideoFrameData")) return E_FAIL;
  const HRESULT r = Inner(&TessaryApi::getVideoFrameData, E_FAIL, object, descriptor, positionMs);
  M mode;
  if (Succeeded(r) && descriptor != nullptr && DueMutation("MIGetVideoFrameData", &mode)) {
    // Only the descriptor (the caller's record) changes; the pixel header is the library's
    // and keeps its stride, so the smaller frame lies inside the library's memory.
    Fake().Hit();
    // 320x240 becomes 160x120 in wrong-size mode. A side of 1 becomes 0, since the division is
    // whole.
    descriptor->width = mode == M::kZeroSize ? 0 : descriptor->width / 2;
    descriptor->height = mode == M::kZeroSize ? 0 : descriptor->height / 2;
  }
  return r;
}

HRESULT FileInfo(const char16_t* path, int32_t reserved, MediaFileInfo* info) {
  if (DueError("MIGetMediaFileInfomation")) return E_FAIL;
  return Inner(&TessaryApi::getMediaFileInfomation, E_FAIL, path, reserved, info);
}

// ---- The picture component -------------------------------------------------------------------

PictureObject CreateObj(uint32_t code) {
  if (DueError("Drav0CreateObj")) return nullptr;
  PictureObject object = Inner(&DravCoreApi::createObj, PictureObject{nullptr}, code);
  // Only objects the component really made are counted; an injected null returns before this line.
  // ReleaseObj takes one off for each object that is not null.
  if (object != nullptr) ++Fake().pictureObjects_;
  return object;
}

int32_t Inter(PictureObject object, int32_t interfaceNumber, int32_t command, const void* in, void* out) {
  if (DueError("Drav0Inter")) return -1;
  const int32_t r = Inner(&DravCoreApi::inter, int32_t{-1}, object, interfaceNumber, command, in, out);
  M mode;
  // In this interface 0 means success. Only the size query is altered, and the fault is asked for
  // last, so other commands pass through without a hit even when a mutation is armed.
  if (r == 0 && command == kPictureCmdGetSize && out != nullptr && DueMutation("Drav0Inter", &mode)) {
    Fake().Hit();
    auto* size = static_cast<int32_t*>(out);
    // A picture of 100x50 is reported as 107x53, so a caller that trusts the answer works with a
    // size the pixels do not have.
    size[0] = mode == M::kZeroSize ? 0 : size[0] + 7;  // a size the picture does not have
    size[1] = mode == M::kZeroSize ? 0 : size[1] + 3;
  }
  return r;
}

void ReleaseObj(PictureObject object) {
  // A release returns nothing that could be falsified, so it has no entry in the fault list and
  // takes no part in Due.
  InnerVoid(&DravCoreApi::releaseObj, object);
  if (object != nullptr) --Fake().pictureObjects_;
}

void StrCopy(char16_t* destination, const char16_t* source) {
  InnerVoid(&DravCoreApi::strCopy, destination, source);
}

// ---- The image transfer ------------------------------------------------------------------------

ImageDescriptor* CreateDescriptor() {
  if (DueError("RovennaCreateDescriptor")) return nullptr;
  // The cast gives the fallback the type ImageDescriptor*; a bare nullptr would deduce a different
  // R and not compile.
  ImageDescriptor* d = Inner(&RovennaApi::createDescriptor, static_cast<ImageDescriptor*>(nullptr));
  if (d != nullptr) ++Fake().descriptors_;
  return d;
}

void FreeDescriptor(ImageDescriptor* descriptor, int32_t flag) {
  // Forwarded first, then counted. A null descriptor is passed on but not counted, in step with
  // CreateDescriptor.
  InnerVoid(&RovennaApi::freeDescriptor, descriptor, flag);
  if (descriptor != nullptr) --Fake().descriptors_;
}

HRESULT CopyImage(ImageDescriptor destination, ImageDescriptor source, int32_t flag) {
  if (DueError("RovennaCopyImage")) return E_FAIL;
  return Inner(&RovennaApi::copyImage, E_FAIL, destination, source, flag);
}

HRESULT ResizeMap(ImageDescriptor destination, const PixelRect* destinationRect, ImageDescriptor source,
                  const PixelRect* sourceRect) {
  if (DueError("ResizeMapDibWithRect")) return E_FAIL;
  return Inner(&RovennaApi::resizeMapDibWithRect, E_FAIL, destination, destinationRect, source, sourceRect);
}

// ---- The camera driver, face focus, file opener, image control ------------------------------------

int32_t CameraOpen() {
  if (DueError("PellucamOpen")) return -1;
  return Inner(&PellucamApi::open, int32_t{-1});
}

void CameraClose() { InnerVoid(&PellucamApi::close); }

// The list of one client asking for width x height.
HRESULT OneClient(VideoFormatRecord* list, uint32_t* count, int32_t width, int32_t height) {
  // A null list asks for the count alone; otherwise *count is the caller's capacity on entry. With
  // a capacity of 0 nothing is written, and the count still comes back as 1.
  if (list != nullptr && *count >= 1) {
    list[0] = VideoFormatRecord{};
    list[0].bmiHeader.biWidth = width;
    list[0].bmiHeader.biHeight = height;
  }
  *count = 1;
  return S_OK;
}

// The answer has three sources, tried in order: an armed fault, the client size scripted on the
// instance, then the real driver.
HRESULT FormatList(VideoFormatRecord* list, uint32_t* count) {
  if (DueError("PellucamGetActualOutputVideoFormatList")) return E_FAIL;
  M mode;
  if (count != nullptr && DueMutation("PellucamGetActualOutputVideoFormatList", &mode)) {
    // A client asking for nothing, or for an odd size the driver could pass on.
    Fake().Hit();
    return mode == M::kZeroSize ? OneClient(list, count, 0, 0) : OneClient(list, count, 1001, 333);
  }
  const int32_t w = Fake().clientWidth_.load();
  const int32_t h = Fake().clientHeight_.load();
  // 0x0 stands for no scripted client. One side other than 0 is enough to answer from the script,
  // so a client with a single zero side can be played too.
  if (count != nullptr && (w != 0 || h != 0)) return OneClient(list, count, w, h);
  return Inner(&PellucamApi::getActualOutputVideoFormatList, E_FAIL, list, count);
}

HRESULT SetImage(const VideoFormatRecord* format, const uint8_t* pixels, uint32_t byteCount) {
  // Counted before the fault is asked for, while framesDelivered_ rises only on real success. The
  // difference is the number of frames lost to a fault or refused by the driver.
  ++Fake().framesOffered_;
  if (DueError("PellucamSetImageData")) return E_FAIL;
  const HRESULT r = Inner(&PellucamApi::setImageData, E_FAIL, format, pixels, byteCount);
  if (Succeeded(r)) ++Fake().framesDelivered_;
  return r;
}

HRESULT UsingCheck(int32_t* count) {
  if (DueError("PellucamUsingCheck")) return E_FAIL;
  return Inner(&PellucamApi::usingCheck, E_FAIL, count);
}

HRESULT DeviceName(char16_t* buffer, uintptr_t capacity) {
  if (DueError("PellucamGetDeviceName")) return E_FAIL;
  return Inner(&PellucamApi::getDeviceName, E_FAIL, buffer, capacity);
}

uint8_t ShowFocus(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                  int32_t stride) {
  // This entry answers with a byte and no HRESULT; 0 is used both for the injected error and for
  // an absent library.
  if (DueError("MDShowFocus")) return 0;
  return Inner(&OstrelApi::showFocus, uint8_t{0}, source, destination, width, height, stride);
}

intptr_t OpenFile(const char16_t* path, int32_t mode, int32_t flags) {
  if (DueError("QbOpenFile")) return -1;
  return Inner(&QbApi::openFile, intptr_t{-1}, path, mode, flags);
}

int32_t OxStart() {
  if (DueError("OxtellStart")) return -1;
  return Inner(&OxtellApi::start, int32_t{-1});
}

int32_t OxStop() {
  // The real stop runs before the fault is asked for, as with the other release calls, so an armed
  // error does not leave the component running.
  const int32_t r = Inner(&OxtellApi::stop, int32_t{-1});
  return DueError("OxtellStop") ? -1 : r;
}

// The tables are filled by position, so the order must follow the members of each Api struct.
const NimbrelApi kNimbrel = {EnumDevices, GetState,    SetState, ListRequired, ListValues,
                             GetProperty, SetProperty, ReadData, ShowDialog};
const TessaryApi kTessary = {MediaInit, MediaUninit, Create,        Durations,  ObjectInfo,
                             IsVideo,   IsImage,     ReleaseObject, VideoState, SeekTo,
                             FrameRate, FrameSize,   InitStream,    FrameData,  FileInfo};
const DravCoreApi kDravCore = {CreateObj, Inter, ReleaseObj, StrCopy};
const RovennaApi kRovenna = {CreateDescriptor, FreeDescriptor, CopyImage, ResizeMap};
const PellucamApi kPellucam = {CameraOpen, CameraClose, FormatList, SetImage, UsingCheck, DeviceName};
const OstrelApi kOstrel = {ShowFocus};
const QbApi kQb = {OpenFile};
// Start and stop share a signature, so swapping them here would compile without a word.
const OxtellApi kOxtell = {OxStart, OxStop};

// Reads the installed table before replacing it. The other way round gInner would hold the
// wrapper's own table, and a forwarded call would call itself without end.
template <typename Api>
void Wrap(const Api* table) {
  gInner<Api> = Component<Api>::Get();
  Component<Api>::Install(table);
}

// The argument serves only to deduce Api. A null saved table is put back as null, so a component
// that was absent before the fake is absent again after it. Tables installed on top of the fake
// must be removed first, or this overwrites them.
template <typename Api>
void Unwrap(const Api*) {
  Component<Api>::Install(gInner<Api>);
  gInner<Api> = nullptr;
}

// Every table the fake stands in front of.
const auto kTables =
    std::make_tuple(&kNimbrel, &kTessary, &kDravCore, &kRovenna, &kPellucam, &kOstrel, &kQb, &kOxtell);

}  // namespace

// With no default label, a compiler can warn when a new mode is not handled here. The last return
// serves values outside the enumeration.
const char* FaultModeName(FaultMode mode) {
  switch (mode) {
    case M::kError:
      return "Error";
    case M::kShortRead:
      return "ShortRead";
    case M::kZeroSize:
      return "ZeroSize";
    case M::kWrongSize:
      return "WrongSize";
  }
  return "?";
}

// The names that can be armed, each with the modes its wrapper can play. The list is built once,
// on first use, and stays constant, because armedEntry_ is an index into it. A new wrapper needs
// its row here, since Arm finds entries by this list.
const std::vector<FaultEntry>& FaultingComponents::Entries() {
  static const std::vector<FaultEntry> kEntries = {
      {"NimbrelEnumDevices", {M::kError}},
      {"NimbrelGetState", {M::kError}},
      {"NimbrelSetState", {M::kError}},
      {"NimbrelListRequiredProperties", {M::kError, M::kZeroSize}},
      {"NimbrelListPropertyValues", {M::kError, M::kZeroSize, M::kWrongSize}},
      {"NimbrelGetProperty", {M::kError, M::kZeroSize, M::kWrongSize}},
      {"NimbrelSetProperty", {M::kError}},
      {"NimbrelReadData", {M::kError, M::kShortRead, M::kZeroSize, M::kWrongSize}},
      {"NimbrelShowDialog", {M::kError}},
      {"MIInitialize", {M::kError}},
      {"MIUnInitialize", {M::kError}},
      {"MINewCreateMediaObject", {M::kError}},
      {"MIGetDurations", {M::kError, M::kZeroSize}},
      {"MIGetMediaObjectInfo", {M::kError}},
      {"MIIsVideo", {M::kError}},
      {"MIIsImage", {M::kError}},
      {"MIReleaseMediaObject", {M::kError}},
      {"MISetVideoState", {M::kError}},
      {"MIVideoSeekTo", {M::kError}},
      {"MIGetVideoFrameRate", {M::kError, M::kZeroSize}},
      {"MIGetVideoFrameSize", {M::kError, M::kZeroSize, M::kWrongSize}},
      {"MIInitializeVideoStream", {M::kError}},
      {"MIGetVideoFrameData", {M::kError, M::kZeroSize, M::kWrongSize}},
      {"MIGetMediaFileInfomation", {M::kError}},
      {"Drav0CreateObj", {M::kError}},
      {"Drav0Inter", {M::kError, M::kZeroSize, M::kWrongSize}},
      {"RovennaCreateDescriptor", {M::kError}},
      {"RovennaCopyImage", {M::kError}},
      {"ResizeMapDibWithRect", {M::kError}},
      {"PellucamOpen", {M::kError}},
      {"PellucamGetActualOutputVideoFormatList", {M::kError, M::kZeroSize, M::kWrongSize}},
      {"PellucamSetImageData", {M::kError}},
      {"PellucamUsingCheck", {M::kError}},
      {"PellucamGetDeviceName", {M::kError}},
      {"MDShowFocus", {M::kError}},
      {"QbOpenFile", {M::kError}},
      {"OxtellStart", {M::kError}},
      {"OxtellStop", {M::kError}},
  };
  return kEntries;
}

FaultingComponents::FaultingComponents() {
  // Set before the tables go in, because a wrapper may be called as soon as it is installed and
  // some use the instance unconditionally. There is one gInner per table type and one `current`,
  // so instances must not overlap.
  current = this;
  std::apply([](auto... table) { (Wrap(table), ...); }, kTables);
}

FaultingComponents::~FaultingComponents() {
  // The reverse of the constructor: the real tables return first, and only then is the instance
  // forgotten, so a wrapper is not reachable through a table while `current` is null.
  std::apply([](auto... table) { (Unwrap(table), ...); }, kTables);
  current = nullptr;
}

// Arms one entry at a time; a new call replaces the previous one. An unknown name changes nothing,
// so an earlier fault stays armed. The mode is not checked against the entry's row, so the caller
// should pick one listed there.
void FaultingComponents::Arm(const std::string& entry, FaultMode mode) {
  const std::vector<FaultEntry>& entries = Entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entry == entries[i].name) {
      // The mode is stored before the index. Starting from disarmed, a thread that sees the new
      // index then also sees the mode that belongs to it.
      armedMode_ = mode;
      armedEntry_ = static_cast<int>(i);
      return;
    }
  }
}

// -1 matches no entry. The mode is left as it was, since Due does not read it while the index is
// negative.
void FaultingComponents::Disarm() { armedEntry_ = -1; }

bool FaultingComponents::Due(const char* entry, FaultMode* mode) {
  // Loaded once, so the range check and the lookup use the same index even if Disarm runs on
  // another thread in between. Asking does not use the fault up: it stays due at each call of the
  // entry until it is disarmed or replaced.
  const int armed = armedEntry_.load();
  if (armed < 0 || std::strcmp(Entries()[static_cast<size_t>(armed)].name, entry) != 0) return false;
  *mode = armedMode_.load();
  return true;
}

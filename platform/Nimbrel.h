// The capture device proxy. Every device call takes the address of the source's own
// SourceDescriptor first ("dev"); that address identifies the device session for as long as
// the source lives. The real adapter (components/nimbrel) is built on V4L2 and carries a
// built-in test-pattern camera.
//
// Threads: every entry may be called from any thread. Calls for one device are serialised by
// the proxy, so a dialog call on a host thread may meet data calls on the worker.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Result.h"
#include "platform/SourceDescriptor.h"
#include "platform/VideoFormatRecord.h"

// ---- Device enumeration ----------------------------------------------------------------

// Built by the engine on behalf of the host for device enumeration.
struct DeviceEnumRecord {
  uint8_t selector[8];     // the host's 8 bytes, copied unchanged
  int32_t count;           // in: the host's count (0 to ask for the number); out: the proxy's
  uintptr_t listArgument;  // the host's list argument, passed through unchanged
};
static_assert(offsetof(DeviceEnumRecord, count) == 8);
static_assert(offsetof(DeviceEnumRecord, listArgument) == (sizeof(void*) == 4 ? 12 : 16));
static_assert(sizeof(DeviceEnumRecord) == (sizeof(void*) == 4 ? 16 : 24));

// The selector names the category of devices to list (KvxDeviceSelector of the public
// header): bytes 0..3 hold a little-endian uint32 category; bytes 4..7 are reserved and
// ignored. Only video capture devices exist here, so an all-zero selector is the ordinary one.
inline constexpr uint32_t kNimbrelCategoryVideoCapture = kDeviceCategoryVideoCapture;

// The list argument is the address of an array of SourceDescriptor records that the proxy
// fills for the host, one per device, each ready to hand to a selection of kind 0.
//   - count in: the array's capacity in records; count out: the number of devices.
//   - list 0 with count 0: only the number is asked for; S_OK.
//   - list 0 with a nonzero count: E_POINTER, count out the number of devices.
//   - a list smaller than the number of devices: E_OUTOFMEMORY, nothing written to the list,
//     count out the number needed.
//   - a negative count in: E_INVALIDARG; an unknown category: E_INVALIDARG, count 0.
//   - record or count null: E_POINTER.
// Devices are listed in a stable order: V4L2 capture nodes by number, then the test-pattern
// camera when NIMBREL_TEST_PATTERN=1 is set in the environment.
//
// deviceArea of a listed descriptor: the public header's KvxDeviceArea (the device node, or
// kNimbrelTestPatternPath, and the device's own name; UTF-16, NUL-terminated); path and
// deviceTail are all zero.
using NimbrelDeviceArea = KvxDeviceArea;
static_assert(sizeof(NimbrelDeviceArea) == sizeof(SourceDescriptor::deviceArea));

inline constexpr char16_t kNimbrelTestPatternPath[] = u"nimbrel:test-pattern";

// ---- Device states, codes and values ---------------------------------------------------

inline constexpr uint64_t kProxyStateReleased = 0;         // device node closed
inline constexpr uint64_t kProxyStateOpened = 2;           // node open, modes known
inline constexpr uint64_t kProxyStateConfigured = 0x8000;  // format set, buffers mapped
inline constexpr uint64_t kProxyFlagRunning = 0x1000000;   // or-ed into configured: streaming

inline constexpr int32_t kPropHostWindow = 1;
inline constexpr int32_t kPropFrameSize = 6;
inline constexpr int32_t kPropFrameRate = 7;
inline constexpr int32_t kPropEventCallback = 40;
inline constexpr int32_t kDataCurrentFrame = 15;
inline constexpr int32_t kDialogDeviceSettings = 13;

// The descriptor names nothing the proxy can open: no device path in deviceArea, a path that
// is not a capture node, a node that is missing or does not capture video.
inline constexpr HRESULT kNimbrelErrorNoDevice = KVX_E_NO_DEVICE;
// The node exists but this process may not open it.
inline constexpr HRESULT kNimbrelErrorAccessDenied = KVX_E_ACCESS_DENIED;
// The device refused the chosen format or its buffers.
inline constexpr HRESULT kNimbrelErrorFormatRefused = KVX_E_FORMAT_REFUSED;
// The frame is read from a device that is gone (unplugged mid-stream); every later read
// answers the same until the device is released.
inline constexpr HRESULT kNimbrelErrorDeviceLost = KVX_E_DEVICE_LOST;
// No frame arrived within the proxy's wait.
inline constexpr HRESULT kNimbrelErrorTimeout = KVX_E_DEVICE_TIMEOUT;

// Window handles as the host passes them; opaque to the proxy.
using NimbrelWindow = uintptr_t;

// One entry of the frame-size list (property 6).
struct NimbrelFrameSize {
  int32_t width;
  int32_t height;
};

// The event callback (property 40), the host's KvxGraphEventCallback. The proxy calls it as
//   callback(eventCode, param1, param2, window)
// with the window given alongside it, on whichever thread noticed the event (the reading
// thread for a lost device), outside the proxy's locks. It may call the proxy again.
using NimbrelEventCallback = KvxGraphEventCallback;
// The device disappeared; param1 and param2 are 0. Reads fail from then on.
inline constexpr int32_t kNimbrelEventDeviceLost = kGraphEventDeviceLost;

// The values of one property, for NimbrelSetProperty and NimbrelGetProperty. Each code uses
// only its own fields:
//   kPropHostWindow      window
//   kPropFrameSize       width, height
//   kPropFrameRate       rate (frames per second)
//   kPropEventCallback   callback (a NimbrelEventCallback as a pointer-sized value), window
struct NimbrelPropertyValue {
  NimbrelWindow window = 0;
  int32_t width = 0;
  int32_t height = 0;
  double rate = 0.0;
  uintptr_t callback = 0;
};

// ---- The entry points --------------------------------------------------------------------

struct NimbrelApi {
  HRESULT (*enumDevices)(DeviceEnumRecord* record, int32_t* count, uintptr_t listArgument);
  uint64_t (*getState)(const SourceDescriptor* dev);
  HRESULT (*setState)(const SourceDescriptor* dev, const uint64_t* state);
  // clang-format off
  HRESULT (*listRequiredProperties)(const SourceDescriptor* dev, const uint64_t* state, uint32_t* count,
                                    int32_t* codes);
  // clang-format on
  HRESULT (*listPropertyValues)(const SourceDescriptor* dev, int32_t code, uint32_t* count, void* values);
  HRESULT (*getProperty)(const SourceDescriptor* dev, int32_t code, NimbrelPropertyValue* value);
  HRESULT (*setProperty)(const SourceDescriptor* dev, int32_t code, const NimbrelPropertyValue* value);
  // clang-format off
  HRESULT (*readData)(const SourceDescriptor* dev, int32_t code, VideoFormatRecord* record, uint8_t* pixels,
                      uint32_t* byteCount);
  // clang-format on
  HRESULT (*showDialog)(const SourceDescriptor* dev, int32_t code, NimbrelWindow parent);
};

// Device enumeration: called with the record, the address of its count and its list argument
// (see above for the meaning of each).
[[nodiscard]] HRESULT NimbrelEnumDevices(DeviceEnumRecord* record, int32_t* count, uintptr_t listArgument);

// The device's current state: released (0) for a device the proxy does not hold.
uint64_t NimbrelGetState(const SourceDescriptor* dev);

// Moves the device to `*state`: 0 releases it (streaming stopped, buffers unmapped, node
// closed), 2 opens the node, 0x8000 applies the chosen size and rate and maps the buffers,
// 0x8000 | 0x1000000 streams. A move down stops what the higher state started. Any other
// value, or a move up that skips a state, is E_INVALIDARG.
[[nodiscard]] HRESULT NimbrelSetState(const SourceDescriptor* dev, const uint64_t* state);

// The property codes to set before `*state` is entered (none for 2; host window, frame size,
// frame rate and event callback for 0x8000). `count` out: the number of codes; with `codes`,
// in: its capacity (E_OUTOFMEMORY and count out the number when too small).
// kNimbrelErrorNoDevice when the descriptor names no device.
[[nodiscard]] HRESULT NimbrelListRequiredProperties(const SourceDescriptor* dev, const uint64_t* state,
                                                    uint32_t* count, int32_t* codes);

// The values the property supports, once the device is opened (E_FAIL before): kPropFrameSize
// lists NimbrelFrameSize entries (never a size of 0), kPropFrameRate lists doubles (the rates
// offered at the chosen size, else at the first). `count` and the capacity rule as for the
// required properties; E_INVALIDARG for another code.
[[nodiscard]] HRESULT NimbrelListPropertyValues(const SourceDescriptor* dev, int32_t code, uint32_t* count,
                                                void* values);

// Properties of an opened device (E_FAIL before, E_INVALIDARG for an unknown code). A size
// must be one listed and a rate within half a percent of one listed (E_INVALIDARG otherwise);
// both take effect when the device is next configured. Reading the rate gives the rate in
// force once configured, and before that the one chosen (or the first offered).
[[nodiscard]] HRESULT NimbrelGetProperty(const SourceDescriptor* dev, int32_t code,
                                         NimbrelPropertyValue* value);
[[nodiscard]] HRESULT NimbrelSetProperty(const SourceDescriptor* dev, int32_t code,
                                         const NimbrelPropertyValue* value);

// Reads the current frame (code kDataCurrentFrame; E_INVALIDARG for another) while streaming
// (E_FAIL otherwise): 24-bit B,G,R rows stored bottom-up (positive biHeight), stride width x 3,
// described in `record` (biWidth, biHeight, biBitCount 24, biSizeImage, AvgTimePerFrame; the
// picture aspect when the device's pixels are not square, else 0). `byteCount` in: the
// buffer's capacity; out: the frame's size. A buffer too small (or null) answers
// E_OUTOFMEMORY with the record and the needed byte count filled; the frame is kept for the
// next read. Damaged frames (a corrupt MJPEG, a short buffer) are passed over. A device that
// disappears answers kNimbrelErrorDeviceLost, calls the event callback once, and every later
// read answers the same; kNimbrelErrorTimeout when no frame came within two seconds.
[[nodiscard]] HRESULT NimbrelReadData(const SourceDescriptor* dev, int32_t code, VideoFormatRecord* record,
                                      uint8_t* pixels, uint32_t* byteCount);

// There is no desktop settings dialog on this platform: E_NOTIMPL for a known device and
// code kDialogDeviceSettings, E_INVALIDARG for another code, E_FAIL for an unknown device.
[[nodiscard]] HRESULT NimbrelShowDialog(const SourceDescriptor* dev, int32_t code, NimbrelWindow parent);

void InstallRealNimbrel();

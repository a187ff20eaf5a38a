// The capture proxy's entry points: a registry of device sessions keyed by the address of
// the caller's descriptor, and the calls that find a session and hand on to it. No exception
// leaves an entry point.
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "components/nimbrel/DeviceArea.h"
#include "components/nimbrel/NimbrelEnumeration.h"
#include "components/nimbrel/NimbrelSession.h"
#include "components/nimbrel/SystemCaptureDevices.h"
#include "components/nimbrel/TestPatternDevice.h"
#include "platform/ComponentTable.h"
#include "platform/Nimbrel.h"

namespace {

// Guards the map. SetState keeps it for a whole transition, device opening included, so two calls
// cannot both create a session for one descriptor; a lookup through Find holds it only briefly.
std::mutex gRegistryMutex;
std::map<const SourceDescriptor*, std::shared_ptr<NimbrelSession>>& Registry() {
  // Allocated and never deleted, so no session's destructor runs from static destruction at
  // process exit.
  static auto* registry = new std::map<const SourceDescriptor*, std::shared_ptr<NimbrelSession>>();
  return *registry;
}

// Hands out a shared reference, not a raw pointer: the lock is gone by the time the caller uses
// the session, and a SetState on another thread may erase the entry meanwhile. Null when the
// descriptor has no session.
std::shared_ptr<NimbrelSession> Find(const SourceDescriptor* dev) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  auto it = Registry().find(dev);
  return it == Registry().end() ? nullptr : it->second;
}

// Runs the body and turns what it throws into a result code; locks taken inside the body are
// released as the exception unwinds.
template <typename F>
HRESULT Guarded(F&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT EnumDevices(DeviceEnumRecord* record, int32_t* count, uintptr_t listArgument) {
  return Guarded([&] { return EnumerateNimbrelDevices(record, count, listArgument); });
}

uint64_t GetState(const SourceDescriptor* dev) {
  if (dev == nullptr) return kProxyStateReleased;
  std::shared_ptr<NimbrelSession> session = Find(dev);
  // A descriptor never opened and one already released look alike: neither has an entry.
  return session ? session->State() : kProxyStateReleased;
}

HRESULT SetState(const SourceDescriptor* dev, const uint64_t* state) {
  if (dev == nullptr || state == nullptr) return E_POINTER;
  const uint64_t target = *state;
  if (!NimbrelSession::IsState(target)) return E_INVALIDARG;
  return Guarded([&]() -> HRESULT {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto it = Registry().find(dev);
    if (it == Registry().end()) {
      if (target == kProxyStateReleased) return S_OK;
      // Without a session only opening is possible: a fresh descriptor asked for configured is
      // refused, not opened on the way.
      if (target != kProxyStateOpened) return E_INVALIDARG;
      std::string path;
      if (!ReadDevicePath(dev, &path)) return kNimbrelErrorNoDevice;
      std::unique_ptr<CaptureDevice> device;
      if (IsTestPatternPath(path)) {
        device = std::make_unique<TestPatternDevice>();
      } else {
        device = MakeSystemCaptureDevice(path);
      }
      auto session = std::make_shared<NimbrelSession>(std::move(device));
      // Registered only after the device has opened. On failure the local session is destroyed,
      // which closes the device, and the next attempt starts with a new one.
      const HRESULT r = session->SetState(target);
      if (Failed(r)) return r;
      Registry().emplace(dev, std::move(session));
      return S_OK;
    }
    std::shared_ptr<NimbrelSession> session = it->second;
    const HRESULT r = session->SetState(target);
    // The session's real state decides, not the target, so a refused move keeps the entry. A
    // thread still inside a call keeps the object alive through its own reference.
    if (session->State() == kProxyStateReleased) Registry().erase(dev);
    return r;
  });
}

// Needs no session, only a readable device path. For configured, a codes array with a capacity of
// 2 gives E_OUTOFMEMORY, count set to 4 and no codes written; a null codes asks for the number
// alone.
HRESULT ListRequired(const SourceDescriptor* dev, const uint64_t* state, uint32_t* count, int32_t* codes) {
  if (dev == nullptr || state == nullptr || count == nullptr) return E_POINTER;
  if (!NimbrelSession::IsState(*state)) return E_INVALIDARG;
  return Guarded([&]() -> HRESULT {
    std::string path;
    if (!ReadDevicePath(dev, &path)) return kNimbrelErrorNoDevice;
    static constexpr int32_t kForConfigured[] = {kPropHostWindow, kPropFrameSize, kPropFrameRate,
                                                 kPropEventCallback};
    const uint32_t needed = *state == kProxyStateConfigured ? 4u : 0u;
    const uint32_t capacity = *count;
    *count = needed;
    if (codes == nullptr) return S_OK;
    if (capacity < needed) return E_OUTOFMEMORY;
    for (uint32_t i = 0; i < needed; ++i) codes[i] = kForConfigured[i];
    return S_OK;
  });
}

HRESULT ListValues(const SourceDescriptor* dev, int32_t code, uint32_t* count, void* values) {
  if (dev == nullptr || count == nullptr) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    std::shared_ptr<NimbrelSession> session = Find(dev);
    return session ? session->ListValues(code, count, values) : E_FAIL;
  });
}

HRESULT GetProperty(const SourceDescriptor* dev, int32_t code, NimbrelPropertyValue* value) {
  if (dev == nullptr || value == nullptr) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    std::shared_ptr<NimbrelSession> session = Find(dev);
    return session ? session->GetProperty(code, value) : E_FAIL;
  });
}

HRESULT SetProperty(const SourceDescriptor* dev, int32_t code, const NimbrelPropertyValue* value) {
  if (dev == nullptr || value == nullptr) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    std::shared_ptr<NimbrelSession> session = Find(dev);
    return session ? session->SetProperty(code, *value) : E_FAIL;
  });
}

HRESULT ReadData(const SourceDescriptor* dev, int32_t code, VideoFormatRecord* record, uint8_t* pixels,
                 uint32_t* byteCount) {
  if (dev == nullptr || record == nullptr || byteCount == nullptr) return E_POINTER;
  if (code != kDataCurrentFrame) return E_INVALIDARG;
  return Guarded([&]() -> HRESULT {
    std::shared_ptr<NimbrelSession> session = Find(dev);
    // A null pixels is passed on: the Media Foundation device answers it with the needed byte
    // count and E_OUTOFMEMORY.
    return session ? session->ReadData(record, pixels, byteCount) : E_FAIL;
  });
}

HRESULT ShowDialog(const SourceDescriptor* dev, int32_t code, NimbrelWindow /*parent*/) {
  if (dev == nullptr) return E_POINTER;
  if (!Find(dev)) return E_FAIL;
  // A known dialog code is told apart from an unknown one, though neither opens a window.
  return code == kDialogDeviceSettings ? E_NOTIMPL : E_INVALIDARG;
}

// Filled by position: the order must follow the members of NimbrelApi.
const NimbrelApi kRealNimbrel = {EnumDevices, GetState,    SetState, ListRequired, ListValues,
                                 GetProperty, SetProperty, ReadData, ShowDialog};

}  // namespace

void InstallRealNimbrel() { Component<NimbrelApi>::Install(&kRealNimbrel); }

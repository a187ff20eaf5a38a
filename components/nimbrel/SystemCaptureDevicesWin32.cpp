// The system's capture devices on Windows: Media Foundation's video capture sources, named
// by their symbolic links ("\\?\..." device interface paths), a link too long for a
// descriptor by its listed form (ListedDevicePath.h).
#define KVX_WIN32_MEDIA_FOUNDATION
#include "platform/Win32Headers.h"

#include "components/nimbrel/ListedDevicePath.h"
#include "components/nimbrel/MfCaptureDevice.h"
#include "components/nimbrel/SystemCaptureDevices.h"
#include "platform/Utf16.h"

namespace {

// Gives the attribute as UTF-8, or an empty string when it cannot be read. The system allocates
// the text, so it is freed here once converted.
std::string AllocatedString(IMFActivate* device, const GUID& key) {
  wchar_t* text = nullptr;
  UINT32 length = 0;
  std::string utf8;
  if (SUCCEEDED(device->GetAllocatedString(key, &text, &length)) && text != nullptr) {
    Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length), utf8);
    CoTaskMemFree(text);
  }
  return utf8;
}

// The devices with their full links.
std::vector<SystemCaptureDeviceInfo> EnumerateDevices() {
  std::vector<SystemCaptureDeviceInfo> found;
  if (FAILED(MFStartup(MF_VERSION, MFSTARTUP_NOSOCKET))) return found;
  IMFAttributes* attributes = nullptr;
  if (SUCCEEDED(MFCreateAttributes(&attributes, 1)) &&
      SUCCEEDED(attributes->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE,
                                    MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID))) {
    IMFActivate** devices = nullptr;
    UINT32 count = 0;
    if (SUCCEEDED(MFEnumDeviceSources(attributes, &devices, &count))) {
      for (UINT32 i = 0; i < count; ++i) {
        SystemCaptureDeviceInfo info{
            AllocatedString(devices[i], MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK),
            AllocatedString(devices[i], MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME)};
        if (IsSystemCaptureDevicePath(info.path)) found.push_back(std::move(info));
        devices[i]->Release();
      }
      CoTaskMemFree(devices);
    }
  }
  if (attributes != nullptr) attributes->Release();
  MFShutdown();
  return found;
}

}  // namespace

std::vector<SystemCaptureDeviceInfo> ListSystemCaptureDevices() {
  std::vector<SystemCaptureDeviceInfo> found = EnumerateDevices();
  for (SystemCaptureDeviceInfo& info : found) info.path = ListedDevicePath(info.path);
  return found;
}

bool IsSystemCaptureDevicePath(const std::string& path) {
  return path.size() > 4 && path.compare(0, 4, "\\\\?\\") == 0;
}

std::unique_ptr<CaptureDevice> MakeSystemCaptureDevice(const std::string& path) {
  // A listed form opens the device whose link it names, when one is there now.
  for (const SystemCaptureDeviceInfo& device : EnumerateDevices()) {
    if (device.path != path && ListedPathNames(path, device.path)) {
      return std::make_unique<MfCaptureDevice>(device.path);
    }
  }
  return std::make_unique<MfCaptureDevice>(path);
}

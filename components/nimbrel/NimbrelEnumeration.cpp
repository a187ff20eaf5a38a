#include "components/nimbrel/NimbrelEnumeration.h"

#include <cstring>
#include <string>
#include <vector>

#include "components/nimbrel/DeviceArea.h"
#include "components/nimbrel/SystemCaptureDevices.h"
#include "components/nimbrel/TestPatternDevice.h"
#include "platform/Utf16.h"

namespace {

constexpr char kTestPatternName[] = "Test pattern camera";

}  // namespace

HRESULT EnumerateNimbrelDevices(DeviceEnumRecord* record, int32_t* count, uintptr_t listArgument) {
  if (record == nullptr || count == nullptr) return E_POINTER;
  uint32_t category = 0;
  std::memcpy(&category, record->selector, sizeof category);
  const int32_t capacity = *count;
  // An unknown category or a negative capacity lists nothing: the count says 0.
  if (category != kNimbrelCategoryVideoCapture || capacity < 0) {
    *count = 0;
    return E_INVALIDARG;
  }

  std::vector<SourceDescriptor> found;
  for (const SystemCaptureDeviceInfo& device : ListSystemCaptureDevices()) {
    SourceDescriptor d;
    if (WriteDeviceArea(&d, device.path, device.name)) found.push_back(d);
  }
  if (TestPatternDevice::Enabled()) {
    SourceDescriptor d;
    std::string utf8;
    Utf16ToUtf8(kNimbrelTestPatternPath, utf8);
    if (WriteDeviceArea(&d, utf8, kTestPatternName)) found.push_back(d);
  }

  const auto number = static_cast<int32_t>(found.size());
  *count = number;
  if (listArgument == 0) return capacity == 0 ? S_OK : E_POINTER;
  if (capacity < number) return E_OUTOFMEMORY;
  auto* list = reinterpret_cast<SourceDescriptor*>(listArgument);
  if (number > 0) std::memcpy(list, found.data(), found.size() * sizeof(SourceDescriptor));
  return S_OK;
}

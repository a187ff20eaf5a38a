// Nimbrel.dll: the capture proxy (Media Foundation and the test-pattern camera) behind its
// ordinals (Nimbrel.def).
#include "platform/Nimbrel.h"

namespace {
// Dynamic initialisation runs InstallRealNimbrel while the DLL is being loaded, before a caller
// can reach an export; the comma expression yields true only to give the constant a value.
[[maybe_unused]] const bool g_installed = (InstallRealNimbrel(), true);
}  // namespace

extern "C" {
// C linkage keeps the exported names free of C++ mangling, so the module definition file can name
// them plainly. Each wrapper passes its arguments on unchanged and returns the result as it is, so
// a changed signature in platform/Nimbrel.h has to be followed here.
HRESULT KvxNimbrelEnumDevices(DeviceEnumRecord* record, int32_t* count, uintptr_t listArgument) {
  return NimbrelEnumDevices(record, count, listArgument);
}
uint64_t KvxNimbrelGetState(const SourceDescriptor* dev) { return NimbrelGetState(dev); }
HRESULT KvxNimbrelSetState(const SourceDescriptor* dev, const uint64_t* state) {
  return NimbrelSetState(dev, state);
}
HRESULT KvxNimbrelListRequiredProperties(const SourceDescriptor* dev, const uint64_t* state, uint32_t* count,
                                         int32_t* codes) {
  return NimbrelListRequiredProperties(dev, state, count, codes);
}
HRESULT KvxNimbrelListPropertyValues(const SourceDescriptor* dev, int32_t code, uint32_t* count,
                                     void* values) {
  return NimbrelListPropertyValues(dev, code, count, values);
}
HRESULT KvxNimbrelGetProperty(const SourceDescriptor* dev, int32_t code, NimbrelPropertyValue* value) {
  return NimbrelGetProperty(dev, code, value);
}
HRESULT KvxNimbrelSetProperty(const SourceDescriptor* dev, int32_t code, const NimbrelPropertyValue* value) {
  return NimbrelSetProperty(dev, code, value);
}
HRESULT KvxNimbrelReadData(const SourceDescriptor* dev, int32_t code, VideoFormatRecord* record,
                           uint8_t* pixels, uint32_t* byteCount) {
  return NimbrelReadData(dev, code, record, pixels, byteCount);
}
HRESULT KvxNimbrelShowDialog(const SourceDescriptor* dev, int32_t code, NimbrelWindow parent) {
  return NimbrelShowDialog(dev, code, parent);
}
}

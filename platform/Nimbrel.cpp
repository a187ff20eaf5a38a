/*
 * Forwards each device call to the matching entry of the NimbrelApi function table through
 * CallComponent, so callers need not know which implementation is installed. Arguments pass
 * through unchanged, and no device state or lock is kept here. Each call also supplies a failure
 * value of its own return type.
 */
#include "platform/Nimbrel.h"

#include "platform/ComponentTable.h"

HRESULT NimbrelEnumDevices(DeviceEnumRecord* record, int32_t* count, uintptr_t listArgument) {
  return CallComponent(&NimbrelApi::enumDevices, E_FAIL, record, count, listArgument);
}

// The return value is a state, not an HRESULT, so E_FAIL would read as a state the header does not
// define; released (0) is used instead.
uint64_t NimbrelGetState(const SourceDescriptor* dev) {
  return CallComponent(&NimbrelApi::getState, kProxyStateReleased, dev);
}

HRESULT NimbrelSetState(const SourceDescriptor* dev, const uint64_t* state) {
  return CallComponent(&NimbrelApi::setState, E_FAIL, dev, state);
}

HRESULT NimbrelListRequiredProperties(const SourceDescriptor* dev, const uint64_t* state, uint32_t* count,
                                      int32_t* codes) {
  return CallComponent(&NimbrelApi::listRequiredProperties, E_FAIL, dev, state, count, codes);
}

HRESULT NimbrelListPropertyValues(const SourceDescriptor* dev, int32_t code, uint32_t* count, void* values) {
  return CallComponent(&NimbrelApi::listPropertyValues, E_FAIL, dev, code, count, values);
}

HRESULT NimbrelGetProperty(const SourceDescriptor* dev, int32_t code, NimbrelPropertyValue* value) {
  return CallComponent(&NimbrelApi::getProperty, E_FAIL, dev, code, value);
}

HRESULT NimbrelSetProperty(const SourceDescriptor* dev, int32_t code, const NimbrelPropertyValue* value) {
  return CallComponent(&NimbrelApi::setProperty, E_FAIL, dev, code, value);
}

// A null `pixels` asks for the size first: a 640 x 480 frame needs 640 x 3 x 480 = 921600 bytes.
HRESULT NimbrelReadData(const SourceDescriptor* dev, int32_t code, VideoFormatRecord* record, uint8_t* pixels,
                        uint32_t* byteCount) {
  return CallComponent(&NimbrelApi::readData, E_FAIL, dev, code, record, pixels, byteCount);
}

HRESULT NimbrelShowDialog(const SourceDescriptor* dev, int32_t code, NimbrelWindow parent) {
  return CallComponent(&NimbrelApi::showDialog, E_FAIL, dev, code, parent);
}

// A scriptable capture proxy that records every call in order, as readable text, so tests
// can check the sequence of proxy operations a source performs. Installs itself for its
// lifetime. One at a time; calls are serialised by a lock so any thread may drive it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ComponentTable.h"
#include "platform/Nimbrel.h"

class FakeNimbrel {
 public:
  // One frame the device will deliver; it stays at the head of the queue until a read with
  // a large enough buffer takes it (the last one repeats).
  struct Frame {
    int32_t width = 320;
    int32_t height = 240;  // negative: top-down rows
    uint16_t bitCount = 24;
    uint32_t aspectX = 0;
    uint32_t aspectY = 0;
    uint8_t fill = 0x5A;
    HRESULT result = S_OK;  // a negative value is answered without touching anything
  };

  FakeNimbrel();
  ~FakeNimbrel();
  FakeNimbrel(const FakeNimbrel&) = delete;
  FakeNimbrel& operator=(const FakeNimbrel&) = delete;

  // The recorded calls, e.g. "GetState", "SetState(0x8000)", "ListValues(6,array)",
  // "SetProperty(6,320x240)".
  std::vector<std::string> Calls();
  void ClearCalls();
  // Answers `result` for the next calls whose recorded text equals `call`.
  void FailOn(const std::string& call, HRESULT result);

  // The script, set before use.
  std::vector<int32_t> requiredForOpened;
  std::vector<int32_t> requiredForConfigured{kPropHostWindow, kPropFrameSize, kPropFrameRate,
                                             kPropEventCallback};
  std::vector<NimbrelFrameSize> sizes{{640, 480}, {320, 240}};
  std::vector<double> rates{30.0, 15.0, 7.5};
  bool rateReadable = true;
  std::deque<Frame> frames{Frame{}};

  // What the fake saw.
  uint64_t state = 0;
  const SourceDescriptor* lastDev = nullptr;
  NimbrelPropertyValue lastSize;
  double chosenRate = 0.0;
  int readCount = 0;

 private:
  static FakeNimbrel* Current();
  HRESULT Record(const SourceDescriptor* dev, const std::string& call);

  static HRESULT EnumDevices(DeviceEnumRecord* record, int32_t* count, uintptr_t list);
  static uint64_t GetState(const SourceDescriptor* dev);
  static HRESULT SetState(const SourceDescriptor* dev, const uint64_t* state);
  static HRESULT ListRequired(const SourceDescriptor* dev, const uint64_t* state, uint32_t* count,
                              int32_t* codes);
  static HRESULT ListValues(const SourceDescriptor* dev, int32_t code, uint32_t* count, void* values);
  static HRESULT GetProperty(const SourceDescriptor* dev, int32_t code, NimbrelPropertyValue* value);
  static HRESULT SetProperty(const SourceDescriptor* dev, int32_t code, const NimbrelPropertyValue* value);
  static HRESULT ReadData(const SourceDescriptor* dev, int32_t code, VideoFormatRecord* record,
                          uint8_t* pixels, uint32_t* byteCount);
  static HRESULT ShowDialog(const SourceDescriptor* dev, int32_t code, NimbrelWindow parent);

  std::recursive_mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::string, HRESULT> failures_;
  NimbrelApi api_;
  ScopedComponent<NimbrelApi>* installed_;
  FakeNimbrel* previous_;
};

// A scriptable virtual camera driver: scripted results and format lists, and a record of
// every call, in order, in a log that a test's stand-in event writes to as well.
// Thread: one test thread at a time; Install it for the test's scope.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ComponentTable.h"
#include "platform/NamedEvent.h"
#include "platform/Pellucam.h"

struct FakePellucam {
  // Scripted answers.
  int32_t openResult = 0;
  std::vector<VideoFormatRecord> formats;
  // Records the list call writes when given an array; -1: as many as `formats` and the
  // capacity allow.
  int32_t formatsReturned = -1;
  HRESULT setImageResult = 0;
  HRESULT usingResult = 0;
  int32_t usingCount = 0;
  HRESULT nameResult = 0;
  // The memories the driver lends in turn for the next frame (the table's extension); none:
  // it answers as a driver without the extension (E_NOTIMPL).
  std::vector<std::vector<uint8_t>> lendable;

  // What the calls saw.
  // "Open", "Close", "List", "List[n]", "SetImage", "Using", "Name", "Lend", "Return"
  std::vector<std::string> log;
  size_t lends = 0;  // memories lent so far
  VideoFormatRecord lastFormat{};
  const uint8_t* lastPixels = nullptr;
  uint32_t lastByteCount = 0;
  int32_t usingCountOnEntry = -1;
  char16_t* lastNameBuffer = nullptr;
  uintptr_t lastNameCapacity = 0;

  static FakePellucam* current;
};

// A format record as a driver lists it: zero apart from the bitmap header's size fields.
VideoFormatRecord FakeFormat(int32_t width, int32_t height);

// Installs `fake` as the driver for its scope.
class ScopedFakePellucam {
 public:
  explicit ScopedFakePellucam(FakePellucam& fake);
  ~ScopedFakePellucam();

 private:
  ScopedComponent<PellucamApi> scope_;
};

// A stand-in for the service's named event: scripted wait results (the last one repeats),
// each call written to the driver fake's log as "Wait(ms)", "Reset", "Set", "~Event".
class FakeNamedEvent : public NamedEvent {
 public:
  explicit FakeNamedEvent(std::vector<WaitResult> results) : results_(std::move(results)) {}
  ~FakeNamedEvent() override;
  void Set() override;
  void Reset() override;
  WaitResult Wait(uint32_t ms) override;

  // The event the next OpenFake call hands out; null means "no such event".
  static std::unique_ptr<FakeNamedEvent> next;
  static int opens;
  static std::string lastName;
  static std::unique_ptr<NamedEvent> OpenFake(std::string_view name);

 private:
  std::vector<WaitResult> results_;
  size_t calls_ = 0;
};

// A recording fake of the image transfer component and of the face focus renderer. Every
// copy, rectangle map and focus call is logged in order with the pixel headers (or pixel
// addresses) and rectangles it was given, so that a test can tell which buffer each stage
// read and wrote. The copies fill the destination's rows with a stamp byte so that written
// memory can be told from untouched memory. Install() puts both tables in place for the
// fake's lifetime. Single-threaded use (the compositor's worker side).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ComponentTable.h"
#include "platform/ImageRecords.h"
#include "platform/Ostrel.h"
#include "platform/uRovenna.h"

struct RovennaCall {
  std::string what;                          // "copy", "map" or "focus"
  const PixelHeader* destination = nullptr;  // copy and map
  const PixelHeader* source = nullptr;
  ImageDescriptor destinationImage{};  // the descriptors as passed (by value)
  ImageDescriptor sourceImage{};
  PixelRect destinationRect{};  // map only
  PixelRect sourceRect{};
  const uint8_t* sourcePixels = nullptr;  // focus only
  uint8_t* destinationPixels = nullptr;
  int32_t width = 0, height = 0, stride = 0;
};

class RecordingRovenna {
 public:
  RecordingRovenna();
  ~RecordingRovenna();
  RecordingRovenna(const RecordingRovenna&) = delete;
  RecordingRovenna& operator=(const RecordingRovenna&) = delete;

  std::vector<RovennaCall> calls;
  uint8_t copyStamp = 0x40;
  uint8_t mapStamp = 0x50;
  uint8_t focusResult = 1;
  bool throwOnMap = false;  // ResizeMapDibWithRect raises, as a fault inside the library would

  // The calls of one kind, in order.
  std::vector<RovennaCall> Calls(const std::string& what) const;

  static RecordingRovenna* current;

 private:
  RovennaApi rovenna_;
  OstrelApi ostrel_;
  ScopedComponent<RovennaApi> installRovenna_;
  ScopedComponent<OstrelApi> installOstrel_;
};

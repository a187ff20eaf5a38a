// The automatic enhancement stage: levels and gamma of a 32-bit image, in place, through the
// automatic enhancement engine, which keeps its own state across frames.
// Threads: created and destroyed with the compositor on the host thread; Apply runs on the
// worker inside ProcessFrame.
#pragma once

#include <cstdint>

#include "platform/ImageRecords.h"

struct AutoEnhanceEngine;

class AutoEnhancer {
 public:
  explicit AutoEnhancer(int32_t* status);
  ~AutoEnhancer();
  AutoEnhancer(const AutoEnhancer&) = delete;
  AutoEnhancer& operator=(const AutoEnhancer&) = delete;

  // Asks the engine to analyse this frame afresh, then enhances it in place; 1 when done.
  [[nodiscard]] int32_t Apply(const ImageDescriptor* image);

  AutoEnhanceEngine* engine = nullptr;  // owned
};

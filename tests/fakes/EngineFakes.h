// Scriptable fakes of the components the engine starts with: the media library's
// initialisation pair, the image control, the virtual camera driver and the capture proxy's
// enumeration. Install() puts all four in place for the fake's lifetime.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/Nimbrel.h"
#include "platform/Os.h"
#include "platform/Oxtell.h"
#include "platform/Pellucam.h"
#include "platform/uTessary.h"

struct EngineFakes {
  EngineFakes();
  ~EngineFakes();

  // Scripted answers.
  std::atomic<int> failMediaInitAtCall{0};  // the n-th MIInitialize (1-based) fails; 0 none
  std::atomic<int32_t> pellucamOpenResult{0};
  std::atomic<int32_t> enumCount{3};
  std::atomic<HRESULT> enumResult{S_OK};
  std::atomic<Event*> enumGate{nullptr};  // enumeration waits here when set
  std::mutex formatsMutex;
  std::vector<VideoFormatRecord> formats;  // what the camera's clients use

  // What was called.
  std::atomic<int> mediaInits{0};
  std::atomic<int> mediaUninits{0};
  std::atomic<int> oxtellStarts{0};
  std::atomic<int> oxtellStops{0};
  std::atomic<int> pellucamOpens{0};
  std::atomic<int> pellucamCloses{0};
  std::atomic<int> formatQueries{0};
  std::atomic<int> framesPushed{0};
  std::atomic<int> enumCalls{0};
  std::atomic<uint32_t> lastPushedBytes{0};
  std::atomic<int32_t> lastPushedWidth{0};
  DeviceEnumRecord lastEnumRecord{};
  uintptr_t lastEnumListArgument = 0;

  void SetClientSize(int32_t width, int32_t height);
  // Makes the camera lend memory for the next frame, three areas of `bytes` in turn, each
  // filled with `fill` at first (frames composed there are then published in place).
  void LendFrames(uint32_t bytes, uint8_t fill = 0xA5);

  // The camera's lent memory, and what became of it.
  std::vector<uint8_t> lentAreas[3];
  std::atomic<bool> lends{false};
  std::atomic<int> framesLent{0};
  std::atomic<int> framesReturned{0};
  std::atomic<int> framesPublishedInPlace{0};  // pushes of the memory lent last
  std::atomic<const uint8_t*> lentNow{nullptr};
  std::atomic<const uint8_t*> lastPushedPixels{nullptr};

  static EngineFakes* current;
};

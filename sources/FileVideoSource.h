// The play clock that the two file sources share: four unsigned millisecond fields of the
// system tick count, all arithmetic modulo 2^32. The clock operations follow the source's
// sixteen slots and its destructor in the virtual table (slots 17 to 22); the sources call
// them through the table, never directly.
// Thread: the worker; positionMs is also read by host threads (GetPosition).
#pragma once

#include <atomic>
#include <cstdint>

#include "sources/VideoSource.h"

class FileVideoSource : public VideoSource {
 public:
  virtual uint32_t ClockPosition();              // slot 17
  virtual HRESULT ClockReset();                  // 18
  virtual HRESULT ClockStart();                  // 19
  virtual HRESULT ClockPause();                  // 20
  virtual HRESULT ClockStop();                   // 21
  virtual HRESULT ClockSeek(uint32_t targetMs);  // 22

 protected:
  // The position of a video frame read now: the time run since the clock was started plus
  // the base, or exactly a pending seek target, which is then consumed.
  uint32_t AdvanceClock();

  std::atomic<uint32_t> positionMs{0};  // also read by host threads (GetPosition)
  uint32_t pendingSeekMs = 0;           // 0: none
  uint32_t baseMs = 0;
  uint32_t startTick = 0;
};

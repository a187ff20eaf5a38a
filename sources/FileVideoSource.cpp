/*
 * Keeps a play position in milliseconds, which AdvanceClock derives from the tick count.
 */
#include "sources/FileVideoSource.h"

#include "platform/Os.h"

uint32_t FileVideoSource::ClockPosition() { return positionMs; }

HRESULT FileVideoSource::ClockReset() {
  positionMs = 0;
  baseMs = 0;
  pendingSeekMs = 0;
  startTick = TickCount();
  return S_OK;
}

HRESULT FileVideoSource::ClockStart() {
  startTick = TickCount();
  return S_OK;
}

HRESULT FileVideoSource::ClockPause() {
  // The position reached becomes the base, so a later ClockStart goes on from it.
  baseMs = positionMs;
  return S_OK;
}

HRESULT FileVideoSource::ClockStop() {
  positionMs = 0;
  baseMs = 0;
  return S_OK;
}

HRESULT FileVideoSource::ClockSeek(uint32_t targetMs) {
  baseMs = targetMs;
  pendingSeekMs = targetMs;
  startTick = TickCount();
  return S_OK;
}

uint32_t FileVideoSource::AdvanceClock() {
  // Started at tick 1000 with baseMs 500, a call at tick 1200 gives 700.
  positionMs = TickCount() - startTick + baseMs;
  if (pendingSeekMs != 0) {
    positionMs = pendingSeekMs;
    pendingSeekMs = 0;
  }
  return positionMs;
}

// Test seams of the engine: shorter wait limits and injected construction failures. The
// exports always run with the defaults; only tests change them, before KVX_Initialize.
#pragma once

#include <cstdint>

struct EngineLimits {
  uint32_t playbackWaitMs = 8000;  // run, pause, stop, close and seek
  uint32_t enumWaitMs = 10000;     // device enumeration
  uint32_t quitWaitMs = 3000;      // the worker's end after kCmdQuit
  uint32_t pollPeriodMs = 500;     // the output-size poll
};

struct EngineFaults {
  bool failQueueInit = false;
  bool failThreadCreate = false;
};

EngineLimits& EngineLimitsForTest();
EngineFaults& EngineFaultsForTest();
// Restores the defaults.
void ResetEngineSeams();

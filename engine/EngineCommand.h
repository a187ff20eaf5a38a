// The command record the exports and the worker post on the engine's queue, its codes, and
// the playback state.
#pragma once

#include <cstdint>

struct EngineCommand {
  int32_t code;
  uintptr_t argument;  // a pointer or an integer, depending on the code; 0 for none
};

enum EngineCommandCode : int32_t {
  kCmdQuit = -1,
  kCmdStop = 0,
  kCmdPause = 1,
  kCmdTick = 2,
  kCmdSelectSource = 4,
  kCmdClose = 5,
  kCmdSeek = 7,
  kCmdRun = 8,
  kCmdPollOutputSize = 9,
  kCmdEnumDevices = 10,
  kCmdSelectEffect = 11,
  kCmdEnableEffect = 12,
  kCmdRefresh = 13,
  kCmdRedraw = 14,
  kCmdRescaleStill = 15,
  kCmdCopyPreview = 16,
};

enum EngineState : int32_t {
  kStateEnded = -1,
  kStateStopped = 0,
  kStatePaused = 1,
  kStatePlaying = 2,
  kStateSourceSelected = 4,
  kStateClosed = 5,
};

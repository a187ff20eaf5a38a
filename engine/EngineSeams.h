// Test seams of the engine: shorter wait limits and injected construction failures. The
// exports always run with the defaults; only tests change them, before KVX_Initialize.
#pragma once

#include <cstdint>

#include "sources/VideoSource.h"

struct EngineLimits {
  uint32_t playbackWaitMs = 8000;  // run, pause, stop, close and seek
  uint32_t enumWaitMs = 10000;     // device enumeration
  uint32_t quitWaitMs = 3000;      // the worker's end after kCmdQuit
  uint32_t pollPeriodMs = 500;     // the output-size poll
};

struct EngineFaults {
  bool failQueueInit = false;
  bool failThreadCreate = false;
  // Builds the sources the engine asks for (the logo and each selection) instead of the
  // factory; null: the factory.
  VideoSource* (*sourceFactory)(const int32_t* kind, const SourceDescriptor* descriptor, int32_t width,
                                int32_t height, const HostWindow* window) = nullptr;
};

EngineLimits& EngineLimitsForTest();
EngineFaults& EngineFaultsForTest();
// Restores the defaults.
void ResetEngineSeams();

// The factory the engine uses: the test's, or CreateVideoSource.
VideoSource* EngineCreateSource(const int32_t* kind, const SourceDescriptor* descriptor, int32_t width,
                                int32_t height, const HostWindow* window);

#include "engine/EngineSeams.h"

namespace {
EngineLimits g_limits;
EngineFaults g_faults;
}  // namespace

EngineLimits& EngineLimitsForTest() { return g_limits; }
EngineFaults& EngineFaultsForTest() { return g_faults; }

void ResetEngineSeams() {
  g_limits = EngineLimits{};
  g_faults = EngineFaults{};
}

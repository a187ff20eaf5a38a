/*
 * Keeps one process-wide set of limits and faults, handed out by reference without a lock, so a
 * test's change holds until ResetEngineSeams; EngineCreateSource looks up the factory afresh on
 * each call.
 */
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

VideoSource* EngineCreateSource(const int32_t* kind, const SourceDescriptor* descriptor, int32_t width,
                                int32_t height, const HostWindow* window) {
  auto factory = g_faults.sourceFactory != nullptr ? g_faults.sourceFactory : CreateVideoSource;
  return factory(kind, descriptor, width, height, window);
}

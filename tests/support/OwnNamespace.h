// A shared-name namespace of the calling test's own, on every platform.
#pragma once

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

// Gives the calling process names of its own, so that tests running in parallel never meet,
// and no PipeWire node (a desktop's daemon would otherwise show the test cameras; the PipeWire
// tests start a session of their own).
inline void UseOwnNamespace() {
  static int counter = 0;
#ifdef _WIN32
  const std::string prefix = "kvxtest_" + std::to_string(_getpid()) + "_" + std::to_string(++counter) + "_";
  _putenv_s("PELLUCAM_NAMESPACE", prefix.c_str());
  _putenv_s("PELLUCAM_PIPEWIRE", "0");
#else
  const std::string prefix = "kvxtest_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_";
  setenv("PELLUCAM_NAMESPACE", prefix.c_str(), 1);
  setenv("PELLUCAM_PIPEWIRE", "0", 1);
#endif
}

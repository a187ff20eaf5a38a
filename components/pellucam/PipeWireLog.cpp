/*
 * Replaces PipeWire's logger with a table of callbacks that all end in one formatter, which passes
 * the text on to the debug output. Installing it remembers the logger that was there, and a static
 * object puts that one back when it is destroyed.
 */
#include "components/pellucam/PipeWireLog.h"

#include <pipewire/log.h>
#include <spa/support/log.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Os.h"

namespace {

// Text beyond 1023 characters is cut off; a message that cannot be formatted is dropped.
void Write(const char* format, va_list args) {
  char text[1024];
  if (std::vsnprintf(text, sizeof(text), format, args) < 0) return;
  DebugOutput(std::string("PipeWire: ") + text + "\n");
}

void Log(void*, spa_log_level, const char*, int, const char*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write(format, args);
  va_end(args);
}

void LogV(void*, spa_log_level, const char*, int, const char*, const char* format, va_list args) {
  Write(format, args);
}

void LogT(void*, spa_log_level, const spa_log_topic*, const char*, int, const char*, const char* format,
          ...) {
  va_list args;
  va_start(args, format);
  Write(format, args);
  va_end(args);
}

void LogTV(void*, spa_log_level, const spa_log_topic*, const char*, int, const char*, const char* format,
           va_list args) {
  Write(format, args);
}

void TopicInit(void*, spa_log_topic*) {}

const spa_log_methods kMethods = {SPA_VERSION_LOG_METHODS, Log, LogV, LogT, LogTV, TopicInit};

// Warnings and errors, as PipeWire's default log shows.
spa_log MakeLog() {
  spa_log log{};
  log.iface.type = SPA_TYPE_INTERFACE_Log;
  log.iface.version = SPA_VERSION_LOG;
  log.iface.cb.funcs = &kMethods;
  log.level = SPA_LOG_LEVEL_WARN;
  return log;
}

spa_log g_log = MakeLog();

// PipeWire outlives a library that is unloaded: its log goes back to what it was.
struct Restore {
  spa_log* previous = nullptr;
  ~Restore() {
    // Only undone while our log is still the current one, so a logger set later by someone else
    // stays.
    if (previous != nullptr && pw_log_get() == &g_log) pw_log_set(previous);
  }
} g_restore;

}  // namespace

void RoutePipeWireLog() {
  // Leaving here keeps `previous` null, which makes the restoring destructor do nothing.
  if (std::getenv("PIPEWIRE_DEBUG") != nullptr) return;
  g_restore.previous = pw_log_get();
  pw_log_set(&g_log);
}

/*
 * Formats a message into a stack buffer and passes it to the platform's debug output, dropping
 * null formats and formatting errors.
 */
#include "imaging/DebugTrace.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "platform/Os.h"

void DebugTrace(const char* format, ...) {
  if (format == nullptr) return;
  char buffer[4096];
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (written < 0) return;
  DebugOutput(std::string_view(buffer));
}

// Debugger output formatted printf-style; a message must stay below 4096 bytes (longer text
// is cut there). Any thread.
#pragma once

void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

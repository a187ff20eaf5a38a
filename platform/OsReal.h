// What each platform's OS layer file (OsPosix.cpp, OsWin32.cpp) supplies beneath the parts
// that are the same everywhere (OsShared.cpp). Internal to platform/.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The system's tick count in milliseconds, and its sleep.
uint32_t OsRealTickCount();
void OsRealSleep(uint32_t ms);
// The running executable's full path; empty when it cannot be read.
std::u16string OsRealExecutablePath();
// Writes debugger output where this platform sends it (no sink installed); called under the
// debug output's lock.
void OsRealDebugOutput(std::string_view text);
// Whether KVX_DEBUG=1 asks for the debug output on stderr as well.
bool OsDebugToStderr();

// The one-line summary of the camera that the terminal's status line shows.
#pragma once

#include <string>

#include "tools/kvxcam/CameraSession.h"

// "Test pattern (nimbrel:test-pattern) | 640x480, source 30 fps | 29.8 fps delivered | 1 client | playing"
std::string StatusLineText(const SessionStatus& status);

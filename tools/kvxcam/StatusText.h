// The one-line summary of the camera that the terminal's status line shows.
#pragma once

#include <cstddef>
#include <string>

#include "tools/kvxcam/CameraSession.h"

// "Test pattern camera (nimbrel:test-pattern) | 640x480, source 30 fps | 29.8 fps delivered |
// 1 client | playing", made to fit `columns` (the terminal's width): it stays shorter than
// that, so that it never wraps (and every refresh scrolls). The numbers are written more
// briefly first, then the source's name is shortened, and the line cut last.
std::string StatusLineText(const SessionStatus& status, size_t columns);

// The text's width in columns, as a terminal shows UTF-8 (one a character).
size_t TextColumns(const std::string& text);

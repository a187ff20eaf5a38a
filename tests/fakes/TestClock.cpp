// TestClock and DebugCapture are header-only; this unit anchors the fakes library.
#include "tests/fakes/TestClock.h"

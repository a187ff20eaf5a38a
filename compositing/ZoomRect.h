// The digital zoom rectangle, in a reference frame 320 wide and 240 high whatever the image
// size; 0, 0, 320, 240 is no zoom. The public header's (one definition for the library and
// its hosts).
#pragma once

#include <uKvxCoreLib/KvxZoom.h>

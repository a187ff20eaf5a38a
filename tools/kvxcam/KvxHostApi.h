// The library's interface as kvxcam sees it, like any host: the exported functions, the
// records a host fills or reads, and the effect interface a host implements. Every file of
// kvxcam reaches the library through this header only.
#pragma once

#include "api/KvxApi.h"
#include "compositing/EffectObject.h"  // the effect interface the exports take
#include "platform/Result.h"
#include "platform/Utf16.h"  // UTF-8 paths to the UTF-16 of the records

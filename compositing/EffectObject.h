// The host's effect object, called by virtual slot, and the records it exchanges: the public
// header's (one definition for the library and its hosts; a C host fills the same 11-slot
// table). The system holds effects by pointer and never creates, copies or deletes them.
// The library calls them through compositing/EffectCalls.h.
#pragma once

#include <uKvxCoreLib/KvxEffect.h>

#include <cstddef>
#include <cstdint>

#include "platform/ImageRecords.h"

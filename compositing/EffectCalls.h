// Every call the library makes into a host's effect object goes through these functions.
// An effect is either a C++ object derived from EffectObject or a C host's table of slots
// (the public header's EffectObjectVtbl): the slots are called alike, by virtual call, but a
// C table carries no C++ type information, so the sanitizer's dynamic-type check is left out
// of exactly these calls (and nowhere else).
// On the worker every call is made inside a HostCallScope (GuardedHostCall for the guarded
// ones), so that none is made once KVX_Release gave up on the worker.
// Threads: those of the callers; the compositor serialises calls on its selected effect.
#pragma once

#include <cstdint>
#include <cstring>

#include "compositing/EffectObject.h"

#if defined(__GNUC__) || defined(__clang__)
#define KVX_EFFECT_SLOT_CALL __attribute__((no_sanitize("vptr")))
#else
#define KVX_EFFECT_SLOT_CALL
#endif

KVX_EFFECT_SLOT_CALL inline int32_t EffectDetach(EffectObject* e) { return e->Detach(); }
KVX_EFFECT_SLOT_CALL inline int32_t EffectGetFlags(EffectObject* e) { return e->GetFlags(); }
KVX_EFFECT_SLOT_CALL inline int32_t EffectNegotiateFormat(EffectObject* e, EffectFormatRequest* request) {
  return e->NegotiateFormat(request);
}
KVX_EFFECT_SLOT_CALL inline int32_t EffectRestart(EffectObject* e) { return e->Restart(); }
KVX_EFFECT_SLOT_CALL inline int32_t EffectProcess(EffectObject* e, int32_t reserved, int32_t* flags,
                                                  EffectFrameSet* frames) {
  return e->Process(reserved, flags, frames);
}
KVX_EFFECT_SLOT_CALL inline int32_t EffectGetCode(EffectObject* e) { return e->GetCode(); }

// True when the object has a table and every slot the library calls is filled (a C host may
// leave the reserved slots empty; a C++ object always has all of them).
inline bool EffectSlotsFilled(const EffectObject* e) {
  if (e == nullptr) return false;
  const EffectObjectVtbl* table = nullptr;
  std::memcpy(&table, static_cast<const void*>(e), sizeof(table));
  return table != nullptr && table->Detach != nullptr && table->GetFlags != nullptr &&
         table->NegotiateFormat != nullptr && table->Restart != nullptr && table->Process != nullptr &&
         table->GetCode != nullptr;
}

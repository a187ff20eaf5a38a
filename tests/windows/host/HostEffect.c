/* The example C effect (examples/effect.c) as the C++ test host holds it: in C++ the header's
 * EffectObject is a class, so the C record lives here. */
#include "effect.h"

static NegativeEffect g_effect;

EffectObject* HostNegativeEffect(void) {
  NegativeEffectInit(&g_effect);
  return &g_effect.object;
}

int HostNegativeEffectFrames(void) { return (int)g_effect.frames; }

/* A host effect written in C: every pixel turned into its negative. */
#ifndef KVX_EXAMPLE_EFFECT_H
#define KVX_EXAMPLE_EFFECT_H

#include <uKvxCoreLib/uKvxCoreLib.h>

typedef struct NegativeEffect {
  EffectObject object; /* first: the library is given &effect->object */
  int32_t frames;      /* frames processed since the last Restart */
} NegativeEffect;

void NegativeEffectInit(NegativeEffect* effect);

#endif

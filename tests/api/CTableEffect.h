/* A host effect written in C, for the tests: the 11-slot table filled by hand (the reserved
 * slots left empty, as a C host may), answering as scripted and counting every call. */
#ifndef KVX_TESTS_CTABLEEFFECT_H
#define KVX_TESTS_CTABLEEFFECT_H

#include <uKvxCoreLib/uKvxCoreLib.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { kCTableSlots = 11 };

typedef struct CTableEffect {
  /* The effect object, first: its one word points at `table`. C++ has the class under the
   * name EffectObject, so it sees the same word under another name and takes the object's
   * address from CTableEffectObject. */
#ifdef __cplusplus
  const EffectObjectVtbl* objectTable;
#else
  EffectObject object;
#endif
  EffectObjectVtbl table;
  /* What the slots answer. */
  int32_t flags;     /* GetFlags */
  int32_t code;      /* GetCode */
  int32_t wantWidth; /* NegotiateFormat's input size */
  int32_t wantHeight;
  int32_t redraw; /* Process sets kRedrawAgain in its flags word when non-zero */
  /* What the slots saw. */
  int32_t calls[kCTableSlots];
  char order[64]; /* slot numbers in call order, as letters 'a' + slot */
  EffectFormatRequest lastRequest;
  int32_t lastInputWidth, lastInputHeight, lastOutputWidth, lastOutputHeight, lastReserved;
  int32_t processSelfMatched; /* every Process call got this object as `self` */
} CTableEffect;

/* Fills the table (slots 0, 1, 3, 4 and 9 left null) and clears the record. Process writes
 * each output pixel as the inverse of the input pixel at the same place in the picture
 * (mirroring rows when the two images store them in different orders); for images of
 * different sizes it writes blue, green, red = 1, 2, 3. */
void CTableEffectInit(CTableEffect* effect);

/* The object to hand the library. */
EffectObject* CTableEffectObject(CTableEffect* effect);

#ifdef __cplusplus
}
#endif

#endif

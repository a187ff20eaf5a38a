/* A host effect written in C; see CTableEffect.h. */
#include "CTableEffect.h"

#include <string.h>

/* The functions below fill an effect's table in plain C, so a test can see which slots are called,
   in what order and with what arguments. CTableEffectInit wires the table, each slot function
   recovers the whole record from its object pointer through Self, logs itself with Note, and
   answers from fields the test set. The cast in Self holds because the object is the record's
   first member, so both share one address. */
static CTableEffect* Self(EffectObject* self) { return (CTableEffect*)(void*)self; }

static void Note(CTableEffect* e, int slot) {
  size_t n = strlen(e->order);
  ++e->calls[slot];
  /* Letters stop once 63 are stored, keeping the last byte for the terminator; the counts in calls
     go on. */
  if (n + 1 < sizeof(e->order)) {
    e->order[n] = (char)('a' + slot);
    e->order[n + 1] = 0;
  }
}

KVX_EXTENSION static int32_t KVX_EFFECT_CALL Detach(EffectObject* self KVX_EFFECT_PAD) {
  Note(Self(self), 2);
  return 0;
}

KVX_EXTENSION static int32_t KVX_EFFECT_CALL GetFlags(EffectObject* self KVX_EFFECT_PAD) {
  Note(Self(self), 5);
  return Self(self)->flags;
}

KVX_EXTENSION static int32_t KVX_EFFECT_CALL NegotiateFormat(EffectObject* self KVX_EFFECT_PAD,
                                                             EffectFormatRequest* request) {
  CTableEffect* e = Self(self);
  Note(e, 6);
  /* Copied before the size is overwritten, so lastRequest keeps what the caller proposed. */
  e->lastRequest = *request;
  request->inputWidth = e->wantWidth;
  request->inputHeight = e->wantHeight;
  return 0;
}

KVX_EXTENSION static int32_t KVX_EFFECT_CALL Restart(EffectObject* self KVX_EFFECT_PAD) {
  Note(Self(self), 7);
  return 0;
}

KVX_EXTENSION static int32_t KVX_EFFECT_CALL GetCode(EffectObject* self KVX_EFFECT_PAD) {
  Note(Self(self), 10);
  return Self(self)->code;
}

KVX_EXTENSION static int32_t KVX_EFFECT_CALL Process(EffectObject* self KVX_EFFECT_PAD, int32_t reserved,
                                                     int32_t* flags, EffectFrameSet* frames) {
  CTableEffect* e = Self(self);
  const ImageDescriptor* in = frames->inputImage;
  const ImageDescriptor* out = frames->outputList[0];
  const PixelHeader* src = in->pixelHeader;
  const PixelHeader* dst = out->pixelHeader;
  int32_t x, y;
  Note(e, 8);
  /* Note has already counted this call, so a count of 1 marks the first one, which sets the
     result; later calls can only turn it to 0. */
  e->processSelfMatched = e->calls[8] == 1 ? self == &e->object : e->processSelfMatched && self == &e->object;
  e->lastReserved = reserved;
  e->lastInputWidth = in->width;
  e->lastInputHeight = in->height;
  e->lastOutputWidth = out->width;
  e->lastOutputHeight = out->height;
  if (e->redraw) *flags |= kRedrawAgain;
  if (src->bytesPerPixel != 4 || dst->bytesPerPixel != 4) return 0;
  for (y = 0; y < out->height; ++y) {
    uint8_t* o = dst->pixels + (size_t)y * (size_t)dst->stride;
    if (in->width != out->width || in->height != out->height) {
      for (x = 0; x < out->width; ++x) {
        o[4 * x + 0] = 1;
        o[4 * x + 1] = 2;
        o[4 * x + 2] = 3;
        o[4 * x + 3] = 255;
      }
    } else {
      /* With differing row orders and a height of 3, output row 0 reads input row 2. */
      const int32_t from = src->rowOrderTag == dst->rowOrderTag ? y : out->height - 1 - y;
      const uint8_t* i = src->pixels + (size_t)from * (size_t)src->stride;
      for (x = 0; x < 4 * out->width; ++x) o[x] = (x % 4 == 3) ? 255 : (uint8_t)(255 - i[x]);
    }
  }
  return 1;
}

void CTableEffectInit(CTableEffect* effect) {
  /* Clears the scripted answers too, so set them after this call. */
  memset(effect, 0, sizeof(*effect));
  effect->table.Detach = Detach;
  effect->table.GetFlags = GetFlags;
  effect->table.NegotiateFormat = NegotiateFormat;
  effect->table.Restart = Restart;
  effect->table.Process = Process;
  effect->table.GetCode = GetCode;
  effect->object.vtbl = &effect->table;
}

EffectObject* CTableEffectObject(CTableEffect* effect) { return &effect->object; }

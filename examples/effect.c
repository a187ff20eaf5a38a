/* A host effect written in C: the library calls it through a table of 11 slots, each taking
 * the object first (see <uKvxCoreLib/KvxEffect.h> for who calls which slot when). This one
 * turns every pixel into its negative, at the camera's size. */
#include "effect.h"

#include <stddef.h>

static NegativeEffect* Self(EffectObject* self) { return (NegativeEffect*)(void*)self; }

/* The effect is replaced by another (or by none): nothing of ours to let go. */
KVX_EXTENSION static int32_t KVX_EFFECT_CALL Detach(EffectObject* self KVX_EFFECT_PAD) {
  (void)self;
  return 0;
}

/* No flags: Process gets its input at the output's size, and a digital zoom crops and scales
 * the effect's output afterwards (kEffectZoomFirst would zoom its input instead). */
KVX_EXTENSION static int32_t KVX_EFFECT_CALL GetFlags(EffectObject* self KVX_EFFECT_PAD) {
  (void)self;
  return 0;
}

/* Only called for effects whose flags have kEffectChoosesInputSize. */
KVX_EXTENSION static int32_t KVX_EFFECT_CALL NegotiateFormat(EffectObject* self KVX_EFFECT_PAD,
                                                             EffectFormatRequest* request) {
  (void)self;
  request->inputWidth = request->outputWidth;
  request->inputHeight = request->outputHeight;
  return 0;
}

KVX_EXTENSION static int32_t KVX_EFFECT_CALL Restart(EffectObject* self KVX_EFFECT_PAD) {
  Self(self)->frames = 0;
  return 0;
}

/* Reads frames->inputImage, writes frames->outputList[0]: both 4 bytes a pixel (B, G, R, X),
 * the same size here. The two may store their rows in different orders. */
KVX_EXTENSION static int32_t KVX_EFFECT_CALL Process(EffectObject* self KVX_EFFECT_PAD, int32_t reserved,
                                                     int32_t* flags, EffectFrameSet* frames) {
  const ImageDescriptor* in = frames->inputImage;
  const ImageDescriptor* out = frames->outputList[0];
  const PixelHeader* from = in->pixelHeader;
  const PixelHeader* to = out->pixelHeader;
  int32_t x, y;
  (void)reserved;
  (void)flags; /* an animation would set kRedrawAgain here */
  if (from->bytesPerPixel != 4 || to->bytesPerPixel != 4 || in->width != out->width ||
      in->height != out->height) {
    return 0;
  }
  for (y = 0; y < out->height; ++y) {
    const int32_t source = from->rowOrderTag == to->rowOrderTag ? y : out->height - 1 - y;
    const uint8_t* s = from->pixels + (size_t)source * (size_t)from->stride;
    uint8_t* d = to->pixels + (size_t)y * (size_t)to->stride;
    for (x = 0; x < out->width; ++x, s += 4, d += 4) {
      d[0] = (uint8_t)(255 - s[0]);
      d[1] = (uint8_t)(255 - s[1]);
      d[2] = (uint8_t)(255 - s[2]);
      d[3] = 255;
    }
  }
  ++Self(self)->frames;
  return 1;
}

/* Only the codes kEffectCodeRestartOnResize(2) mean something to the library. */
KVX_EXTENSION static int32_t KVX_EFFECT_CALL GetCode(EffectObject* self KVX_EFFECT_PAD) {
  (void)self;
  return 0;
}

/* Slots 0, 1, 3, 4 and 9 are never called and stay empty. */
static const EffectObjectVtbl kNegativeTable = {
    NULL, NULL, Detach, NULL, NULL, GetFlags, NegotiateFormat, Restart, Process, NULL, GetCode,
};

void NegativeEffectInit(NegativeEffect* effect) {
  effect->object.vtbl = &kNegativeTable;
  effect->frames = 0;
}

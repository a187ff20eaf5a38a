/* uKvxCoreLib: the effect interface a host implements.
 *
 * An effect is an object of the host's whose first word points at a table of 11 function
 * slots. In C++ it is the class EffectObject with 11 virtual functions (derive from it and
 * override what you need; no virtual destructor, so the table holds exactly these slots).
 * In C it is `struct EffectObject { const EffectObjectVtbl* vtbl; }`, usually the first
 * member of the host's own struct, and the host fills the table (examples/effect.c). Both
 * describe the same object, and the library calls either the same way.
 *
 * The library borrows effects: it never creates, copies or frees one. An effect handed to
 * KVX_SelectEffect must live until another selection has replaced it (its Detach has been
 * called) or KVX_Release has returned; a preview effect only for its KVX_GetPreviewFrame.
 *
 * Slots, in table order, and who calls them when (worker = the library's own thread):
 *   0, 1  ReservedSlot0, ReservedSlot1: never called (may be null in a C table).
 *   2  Detach(): the selected effect, when KVX_SelectEffect replaces it by another or by none;
 *      worker, while the host's KVX_SelectEffect waits. Result ignored.
 *   3, 4  ReservedSlot3, ReservedSlot4: never called (may be null).
 *   5  GetFlags() -> int32 bits kEffectChoosesInputSize, kEffectZoomFirst, kEffectLooksOnly: once
 *      per frame while the effect is selected and enabled (worker); the preview effect once per
 *      KVX_GetPreviewFrame (the caller's thread). With kEffectLooksOnly the effect leaves that
 *      camera frame as it is: the frame is composed as with no effect (the other bits do not
 *      count) and Process is then called with the composed frame as both its input and its
 *      output (frames->inputImage == frames->outputList[0]), to look at, not to change; nothing
 *      is copied for it. The preview effect's calls do not look at this bit.
 *   6  NegotiateFormat(request): once per frame when GetFlags has kEffectChoosesInputSize
 *      (worker); in KVX_GetPreviewFrame for such a preview effect. The library fills `size`
 *      (40), outputWidth, outputHeight (the size Process will write) and aspect (the source
 *      picture's display width / height; the camera's output aspect when a zoom was applied
 *      first); the effect writes inputWidth and inputHeight, both positive: the size at which
 *      Process then receives its input. Result ignored.
 *   7  Restart(): start over (drop any animation state). Called when the effect is selected
 *      (worker), on every KVX_EnableEffect with either flag (worker), on every
 *      KVX_SelectSource (the caller's thread, before the source changes), when the camera's
 *      output size changes and GetCode answers kEffectCodeRestartOnResize or
 *      kEffectCodeRestartOnResize2 (worker), and on the preview effect after a Process that
 *      set kRestartPreview (the caller's thread). Result ignored.
 *   8  Process(reserved, flags, frames) -> int32, non-zero for success: read
 *      frames->inputImage, write the image frames->outputList[0]. Once per frame while
 *      selected and enabled (worker), and once per KVX_GetPreviewFrame for the preview effect.
 *      `reserved` is 0. `flags` points at a word that starts at 0 for each frame; set
 *      kRedrawAgain to have a still frame (stopped, paused, a picture) drawn again after one
 *      frame interval, for animations; set kRestartPreview in a preview effect to have its
 *      Restart called. Both images have 4 bytes a pixel (B, G, R, X), distinct memory, rows in
 *      the order each pixel header's rowOrderTag says (compare the two tags: they may differ).
 *      The output is already sized: the camera's output size (320 x 240 until a client of the
 *      virtual camera asks for another); the input has the same size, or the one
 *      NegotiateFormat chose. Write every output pixel: the output holds stale pixels before.
 *      The library does not act on the result.
 *      The input is the captured picture fitted at its display aspect (black bars around a
 *      picture of another shape) after the library's own stages: the face-tracking focus, the
 *      automatic levels and gamma, and brightness and contrast, as switched on. With an active
 *      zoom (KVX_SetDigitalZoom), kEffectZoomFirst gives the effect the zoomed picture;
 *      without it the effect gets the whole picture and the zoom then crops and scales its
 *      output. With both kEffectChoosesInputSize and kEffectZoomFirst the zoom is applied
 *      first at the camera's output size, NegotiateFormat is asked on that zoomed frame (its
 *      aspect is the output's), and Process gets the zoomed picture at the size it chose.
 *   9  ReservedSlot9: never called (may be null).
 *  10  GetCode() -> int32: when the camera's output size changes (worker); see Restart.
 *
 * Threads and locks: every call on the selected effect is made under one lock of the
 * library's, so those calls never overlap, whichever thread makes them. The preview effect is
 * called without that lock, on the thread calling KVX_GetPreviewFrame: an object that is both
 * the selected and the preview effect may be called from two threads at once. No slot may
 * call the library's exports (the worker refuses its own synchronous calls; a Restart made
 * inside KVX_SelectSource holds the effect lock the worker needs).
 *
 * SPDX-License-Identifier: MIT
 * Copyright (c) 2026-2027 uKvxCoreLib developers (the LICENSE file; installed as
 * share/doc/uKvxCoreLib/LICENSE)
 */
#ifndef UKVXCORELIB_KVXEFFECT_H
#define UKVXCORELIB_KVXEFFECT_H

#include "KvxImage.h"
#include "KvxPlatform.h"

/* The images of one Process call; built afresh and zeroed for each call. Offsets: 32-bit /
 * 64-bit. */
typedef struct EffectFrameSet {
  ImageDescriptor* inputImage;  /*  0 /  0  the image to read */
  int32_t reserved1;            /*  4 /  8  0 */
  ImageDescriptor** outputList; /*  8 / 16  a one-entry list: the image to write */
  int32_t reserved2;            /* 12 / 24  0 */
} EffectFrameSet;

/* NegotiateFormat's record: filled by the library, completed by the effect. 40 bytes. */
typedef struct EffectFormatRequest {
  int32_t size;         /*  0  40 */
  int32_t outputWidth;  /*  4  width of the image Process will write */
  int32_t outputHeight; /*  8  height of that image */
  uint8_t unused12[4];  /* 12  not written */
  double aspect;        /* 16  the source picture's display aspect (width / height) */
  int32_t inputWidth;   /* 24  the effect's: the input width it wants */
  int32_t inputHeight;  /* 28  the effect's: the input height it wants */
  uint8_t unused32[8];  /* 32  not written */
} EffectFormatRequest;

KVX_STATIC_ASSERT(offsetof(EffectFrameSet, outputList) == (sizeof(void*) == 4 ? 8 : 16), frame_set_output)
KVX_STATIC_ASSERT(sizeof(EffectFrameSet) == (sizeof(void*) == 4 ? 16 : 32), frame_set_size)
KVX_STATIC_ASSERT(offsetof(EffectFormatRequest, aspect) == 16, format_request_aspect)
KVX_STATIC_ASSERT(offsetof(EffectFormatRequest, inputWidth) == 24, format_request_input)
KVX_STATIC_ASSERT(sizeof(EffectFormatRequest) == 40, format_request_size)

/* GetFlags bits. */
KVX_CONSTANT(int32_t, kEffectChoosesInputSize, 1) /* call NegotiateFormat for the input size */
KVX_CONSTANT(int32_t, kEffectZoomFirst, 2)        /* zoom the effect's input, not its output */
KVX_CONSTANT(int32_t, kEffectLooksOnly, 4)        /* this frame passes unchanged: Process only looks */
/* Bits Process may set in its flags word. */
KVX_CONSTANT(int32_t, kRedrawAgain, 1)    /* draw this still frame again */
KVX_CONSTANT(int32_t, kRestartPreview, 2) /* preview effect: call its Restart */
/* GetCode answers that ask for a Restart whenever the camera's output size changes; the
 * library ignores every other code. */
KVX_CONSTANT(int32_t, kEffectCodeRestartOnResize, 0x1003003)
KVX_CONSTANT(int32_t, kEffectCodeRestartOnResize2, 0x1002001)

#ifdef __cplusplus
class EffectObject;
#else
typedef struct EffectObject EffectObject;
#endif

/* The slots' function types: each takes the object first (and, for MSVC, the pad after it:
 * KvxPlatform.h). */
KVX_EXTENSION typedef void(KVX_EFFECT_CALL* EffectReservedSlot)(EffectObject* self KVX_EFFECT_PAD);
KVX_EXTENSION typedef int32_t(KVX_EFFECT_CALL* EffectSlot)(EffectObject* self KVX_EFFECT_PAD);
KVX_EXTENSION typedef int32_t(KVX_EFFECT_CALL* EffectNegotiateSlot)(EffectObject* self KVX_EFFECT_PAD,
                                                                    EffectFormatRequest* request);
KVX_EXTENSION typedef int32_t(KVX_EFFECT_CALL* EffectProcessSlot)(EffectObject* self KVX_EFFECT_PAD,
                                                                  int32_t reserved, int32_t* flags,
                                                                  EffectFrameSet* frames);

/* The table of a C effect: 11 slots. */
typedef struct EffectObjectVtbl {
  EffectReservedSlot ReservedSlot0;
  EffectReservedSlot ReservedSlot1;
  EffectSlot Detach;
  EffectReservedSlot ReservedSlot3;
  EffectReservedSlot ReservedSlot4;
  EffectSlot GetFlags;
  EffectNegotiateSlot NegotiateFormat;
  EffectSlot Restart;
  EffectProcessSlot Process;
  EffectReservedSlot ReservedSlot9;
  EffectSlot GetCode;
} EffectObjectVtbl;

KVX_STATIC_ASSERT(sizeof(EffectObjectVtbl) == 11 * sizeof(void (*)(void)), effect_table_size)

#ifdef __cplusplus
/* The same object for a C++ host: the virtual functions occupy the slots above, in order. */
class EffectObject {
 public:
  virtual void ReservedSlot0() {}
  virtual void ReservedSlot1() {}
  virtual int32_t Detach() { return 0; }
  virtual void ReservedSlot3() {}
  virtual void ReservedSlot4() {}
  virtual int32_t GetFlags() { return 0; }
  virtual int32_t NegotiateFormat(EffectFormatRequest* /*request*/) { return 0; }
  virtual int32_t Restart() { return 0; }
  virtual int32_t Process(int32_t /*reserved*/, int32_t* /*flags*/, EffectFrameSet* /*frames*/) { return 0; }
  virtual void ReservedSlot9() {}
  virtual int32_t GetCode() { return 0; }

 protected:
  ~EffectObject() = default;  // the host frees its effects; the library never does
};
#else
struct EffectObject {
  const EffectObjectVtbl* vtbl;
};
#endif

KVX_STATIC_ASSERT(sizeof(EffectObject) == sizeof(void*), effect_object_size)

#endif /* UKVXCORELIB_KVXEFFECT_H */

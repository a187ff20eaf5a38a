/* The records and exports of libuKvxCoreLib.so that the chaos host needs, declared in C as a
 * host sees them. To be replaced by the kit's public C header once it lands: the names and
 * layouts are the library's own, so switching is the one #include in ChaosHost.h.
 * Words are 32-bit; pointer fields are pointer-sized. */
#ifndef CHAOS_KVX_H
#define CHAOS_KVX_H

#include <stddef.h>
#include <stdint.h>
#include <uchar.h>

#define KVX_BOTTOM_UP_TAG 0xabcdef03u

typedef struct PixelHeader {
  uint32_t rowOrderTag; /* KVX_BOTTOM_UP_TAG: the first stored row is the bottom one */
  int32_t stride;
  uint8_t* pixels;
  int32_t width;
  int32_t height;
  int32_t headerReserved;
  int32_t bytesPerPixel;
} PixelHeader;

typedef struct ImageDescriptor {
  int32_t layout0;
  int32_t layout1;
  uint32_t formatTag;
  int32_t layout3;
  int32_t layout4;
  int32_t layoutFlag;
  int32_t width;
  int32_t height;
  int32_t displayWidth;
  int32_t displayHeight;
  PixelHeader* pixelHeader;
} ImageDescriptor;

#define KVX_SOURCE_PATH_UNITS 260

typedef struct SourceDescriptor {
  uint8_t deviceArea[520];
  char16_t path[KVX_SOURCE_PATH_UNITS];
  uint8_t deviceTail[8];
} SourceDescriptor;

enum { kSourceCaptureDevice = 0, kSourceMediaFile = 1, kSourceStillImage = 2, kSourceOtherMedia = 3 };

typedef struct ZoomRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} ZoomRect;

typedef struct EffectFrameSet {
  ImageDescriptor* inputImage;
  int32_t reserved1;
  ImageDescriptor** outputList;
  int32_t reserved2;
} EffectFrameSet;

typedef struct EffectFormatRequest {
  int32_t size; /* 40 */
  int32_t outputWidth;
  int32_t outputHeight;
  uint8_t unused12[4];
  double aspect;
  int32_t inputWidth;  /* filled by the effect */
  int32_t inputHeight; /* filled by the effect */
  uint8_t unused32[8];
} EffectFormatRequest;

/* GetFlags bits, and the flags Process may set. */
#define KVX_EFFECT_CHOOSES_INPUT_SIZE 1
#define KVX_EFFECT_ZOOM_FIRST 2
#define KVX_REDRAW_AGAIN 1
#define KVX_RESTART_PREVIEW 2

/* The host's effect object, called by slot: its first word points at this table. */
typedef struct EffectObject EffectObject;
typedef struct EffectObjectSlots {
  void (*reserved0)(EffectObject* self);
  void (*reserved1)(EffectObject* self);
  int32_t (*detach)(EffectObject* self);
  void (*reserved3)(EffectObject* self);
  void (*reserved4)(EffectObject* self);
  int32_t (*getFlags)(EffectObject* self);
  int32_t (*negotiateFormat)(EffectObject* self, EffectFormatRequest* request);
  int32_t (*restart)(EffectObject* self);
  int32_t (*process)(EffectObject* self, int32_t reserved, int32_t* flags, EffectFrameSet* set);
  void (*reserved9)(EffectObject* self);
  int32_t (*getCode)(EffectObject* self);
} EffectObjectSlots;
struct EffectObject {
  const EffectObjectSlots* slots;
};

/* The event callback a capture source calls: (event, param1, param2, window). */
typedef void (*KvxGraphEventCallback)(int32_t event, intptr_t param1, intptr_t param2, uintptr_t window);

int32_t KVX_Initialize(const uintptr_t* hostWindow);
int32_t KVX_Release(void);
int32_t KVX_Run(void);
int32_t KVX_Pause(void);
int32_t KVX_Stop(void);
int32_t KVX_Close(void);
int32_t KVX_Seek(const int32_t* positionMs);
int32_t KVX_GetPlayTime(int32_t* positionMs, int32_t* durationMs);
int32_t KVX_EnableLoop(int32_t flag);
int32_t KVX_GetDevNum(const uint8_t* selector);
int32_t KVX_EnumDev(const uint8_t* selector, int32_t* count, uintptr_t list);
int32_t KVX_SelectSource(const int32_t* kind, const SourceDescriptor* descriptor);
int32_t KVX_SetGraphEventCallback(uintptr_t callback);
double KVX_GetSrcFps(void);
int32_t KVX_CreateDevSetupDlg(const uintptr_t* parentWindow);
int32_t KVX_SetDigitalZoom(const ZoomRect* zoom);
int32_t KVX_BeginPreview(int32_t width, int32_t height);
int32_t KVX_GetPreviewFrame(EffectObject* previewEffect, ImageDescriptor* image);
int32_t KVX_EndPreview(void);
int32_t KVX_DoSnapShot(ImageDescriptor* image);
int32_t KVX_EnableLogoShow(int32_t flag);
int32_t KVX_SelectEffect(EffectObject* const* effect, const int32_t* use);
int32_t KVX_EnableEffect(int32_t flag);
int32_t KV_GetCurUsedEffect(EffectObject** effect);
int32_t KVX_EnableAutoEnhance(int32_t flag);
int32_t KVX_EnableFaceTracking(int32_t flag);
int32_t KVX_SetEnhance(const int32_t* brightness, const int32_t* contrast, int32_t reserved1, int32_t reserved2);
int32_t KVX_EnableDenoise(int32_t flag);
int32_t KVX_EnableVignetting(int32_t flag);
int32_t KVX_IsMediaSupport(const char16_t* path);
int32_t KVX_GetVDName(char16_t* buffer, uintptr_t capacity);
int32_t KVX_GetAppConnNum(void);

#endif

/* The host's effect objects of the chaos host, as a C host builds them: a table of slots and
 * an object that points at it. Each behaves in one way a real effect might: it copies, fails,
 * sleeps, keeps asking for redraws, restarts the preview, chooses absurd input sizes, or calls
 * the library back from inside Process. Every effect reads all of its input and writes all of
 * its output as the descriptors describe them, so a descriptor that promises more memory than
 * it has shows as a fault. Called on the library's worker and on our preview threads at once:
 * no effect keeps state beyond atomics. */
#define _GNU_SOURCE
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "tests/chaos/ChaosHost.h"

typedef enum Behaviour {
  kCopies,
  kFails,
  kSleeps,
  kRedraws,
  kRestartsPreview,
  kChoosesAbsurdSizes,
  kChoosesSaneSizes,
  kCallsBack,
  kRandomFlags,
  kBehaviourCount
} Behaviour;

typedef struct ChaosEffect {
  EffectObject object; /* first, so the library's pointer is ours */
  Behaviour behaviour;
  _Atomic uint64_t calls;
} ChaosEffect;

static _Thread_local ChaosRandom effectRandom;

static ChaosRandom* Random(void) {
  if (effectRandom.state == 0) effectRandom.state = (uint64_t)(uintptr_t)&effectRandom ^ ChaosNowMs();
  return &effectRandom;
}

static ChaosEffect* Self(EffectObject* object) { return (ChaosEffect*)object; }

/* The bytes one image's descriptor says it has, row by row: `visit` gets each row. */
static void EachRow(ImageDescriptor* image, void (*visit)(uint8_t* row, size_t bytes, uint64_t* sum),
                    uint64_t* sum) {
  if (image == NULL || image->pixelHeader == NULL) return;
  const PixelHeader* header = image->pixelHeader;
  const int32_t width = image->width;
  const int32_t height = image->height < 0 ? -image->height : image->height;
  if (header->pixels == NULL || width <= 0 || height <= 0 || header->bytesPerPixel <= 0 ||
      header->stride <= 0) {
    return;
  }
  const size_t row = (size_t)width * (size_t)header->bytesPerPixel;
  for (int32_t y = 0; y < height; ++y) visit(header->pixels + (size_t)y * (size_t)header->stride, row, sum);
}

static void ReadRow(uint8_t* row, size_t bytes, uint64_t* sum) {
  for (size_t i = 0; i < bytes; i += 61) *sum += row[i];
  *sum += row[bytes - 1];
}

static void WriteRow(uint8_t* row, size_t bytes, uint64_t* sum) { memset(row, (int)(*sum & 0xFF), bytes); }

static void SleepMs(uint32_t ms) {
  struct timespec pause = {0, (long)ms * 1000000L};
  nanosleep(&pause, NULL);
}

/* Calls a few exports from inside the effect: on the worker, where a synchronous call must be
 * refused rather than hang, and on a preview thread. The gate is only tried, never waited
 * for: a release may be waiting for this very frame to end. */
static void CallBack(void) {
  const bool take = !chaosHoldsGate;
  if (take && pthread_rwlock_tryrdlock(&chaosGate) != 0) return;
  ChaosRandom* r = Random();
  switch (ChaosBelow(r, 5)) {
    case 0:
      kvx.KVX_GetSrcFps();
      break;
    case 1:
      kvx.KVX_EnableEffect(1);
      break;
    case 2: {
      ZoomRect zoom = {0, 0, 320, 240};
      kvx.KVX_SetDigitalZoom(&zoom);
      break;
    }
    case 3: {
      int32_t position = 0, duration = 0;
      kvx.KVX_GetPlayTime(&position, &duration);
      break;
    }
    default: {
      EffectObject* current = NULL;
      kvx.KV_GetCurUsedEffect(&current);
      break;
    }
  }
  if (take) pthread_rwlock_unlock(&chaosGate);
}

static void Reserved(EffectObject* self) { (void)self; }

static int32_t Detach(EffectObject* self) {
  return Self(self)->behaviour == kRandomFlags ? ChaosHostileInt(Random()) : 0;
}

static int32_t GetFlags(EffectObject* self) {
  ChaosRandom* r = Random();
  switch (Self(self)->behaviour) {
    case kChoosesAbsurdSizes:
    case kChoosesSaneSizes:
      return kEffectChoosesInputSize | (ChaosChance(r, 50) ? kEffectZoomFirst : 0);
    case kRandomFlags:
      return (int32_t)(uint32_t)ChaosNext(r);
    default:
      return ChaosChance(r, 30) ? kEffectZoomFirst : 0;
  }
}

static int32_t NegotiateFormat(EffectObject* self, EffectFormatRequest* request) {
  /* Sizes that cannot be had, and large ones that can (16384 x 1024 is 64 MB a buffer; the
   * compositor would also take 16384 x 16384, 1 GiB, which a short run can do without). */
  static const int32_t kAbsurd[][2] = {
      {0, 0},      {-1, -1},       {1, 1},    {3, 7},           {INT32_MAX, INT32_MAX}, {100000, 1},
      {1, 100000}, {65536, 65536}, {4097, 3}, {INT32_MIN, 240}, {16384, 1024},          {32767, 2}};
  ChaosRandom* r = Random();
  if (request == NULL) return 0;
  switch (Self(self)->behaviour) {
    case kChoosesAbsurdSizes: {
      if (ChaosChance(r, 10)) return 0; /* leaves the sizes as they came */
      const size_t i = ChaosBelow(r, sizeof(kAbsurd) / sizeof(kAbsurd[0]));
      request->inputWidth = kAbsurd[i][0];
      request->inputHeight = kAbsurd[i][1];
      return 1;
    }
    case kChoosesSaneSizes:
      request->inputWidth = ChaosChance(r, 50) ? request->outputWidth : 160 + (int32_t)ChaosBelow(r, 3);
      request->inputHeight = ChaosChance(r, 50) ? request->outputHeight : 120 + (int32_t)ChaosBelow(r, 3);
      return 1;
    case kRandomFlags:
      request->inputWidth = ChaosHostileInt(r);
      request->inputHeight = ChaosHostileInt(r);
      return ChaosHostileInt(r);
    default:
      return 0;
  }
}

static int32_t Restart(EffectObject* self) {
  return Self(self)->behaviour == kRandomFlags ? ChaosHostileInt(Random()) : 0;
}

static int32_t Process(EffectObject* self, int32_t reserved, int32_t* flags, EffectFrameSet* set) {
  (void)reserved;
  ChaosEffect* effect = Self(self);
  ChaosRandom* r = Random();
  atomic_fetch_add(&effect->calls, 1);
  uint64_t sum = 0;
  if (set != NULL) {
    EachRow(set->inputImage, ReadRow, &sum);
    if (set->outputList != NULL) EachRow(set->outputList[0], WriteRow, &sum);
  }
  switch (effect->behaviour) {
    case kFails:
      return 0;
    case kSleeps:
      SleepMs(1 + ChaosBelow(r, 20));
      break;
    case kRedraws:
      if (flags != NULL) *flags |= kRedrawAgain;
      break;
    case kRestartsPreview:
      if (flags != NULL) *flags |= kRestartPreview;
      break;
    case kCallsBack:
      CallBack();
      break;
    case kRandomFlags:
      if (flags != NULL) *flags = (int32_t)(uint32_t)ChaosNext(r);
      return ChaosHostileInt(r);
    default:
      break;
  }
  return 1;
}

static int32_t GetCode(EffectObject* self) {
  static const int32_t kCodes[] = {0, 0x1003003, 0x1002001, -1};
  ChaosRandom* r = Random();
  if (Self(self)->behaviour == kRandomFlags) return ChaosHostileInt(r);
  return kCodes[ChaosBelow(r, sizeof(kCodes) / sizeof(kCodes[0]))];
}

static const EffectObjectVtbl kSlots = {
    .ReservedSlot0 = Reserved,
    .ReservedSlot1 = Reserved,
    .Detach = Detach,
    .ReservedSlot3 = Reserved,
    .ReservedSlot4 = Reserved,
    .GetFlags = GetFlags,
    .NegotiateFormat = NegotiateFormat,
    .Restart = Restart,
    .Process = Process,
    .ReservedSlot9 = Reserved,
    .GetCode = GetCode,
};

static ChaosEffect effects[kBehaviourCount] = {
#define CHAOS_EFFECT(b) [b] = {.object = {&kSlots}, .behaviour = b}
    CHAOS_EFFECT(kCopies),           CHAOS_EFFECT(kFails),           CHAOS_EFFECT(kSleeps),
    CHAOS_EFFECT(kRedraws),          CHAOS_EFFECT(kRestartsPreview), CHAOS_EFFECT(kChoosesAbsurdSizes),
    CHAOS_EFFECT(kChoosesSaneSizes), CHAOS_EFFECT(kCallsBack),       CHAOS_EFFECT(kRandomFlags),
#undef CHAOS_EFFECT
};

EffectObject* const chaosEffects[kBehaviourCount] = {
    &effects[0].object, &effects[1].object, &effects[2].object, &effects[3].object, &effects[4].object,
    &effects[5].object, &effects[6].object, &effects[7].object, &effects[8].object,
};
const char* const chaosEffectNames[kBehaviourCount] = {
    "copies",       "fails",      "sleeps",     "redraws",      "restarts-preview",
    "absurd-sizes", "sane-sizes", "calls-back", "random-flags",
};
const size_t chaosEffectCount = kBehaviourCount;

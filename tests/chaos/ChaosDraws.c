/* The chaos host's table of draws: every export with its hostile arguments (null pointers,
 * extreme counts and sizes, every shape of zoom rectangle, seeks past the end, snapshots into
 * images of every depth and stride, the host's odd effects). */
#define _GNU_SOURCE
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/chaos/ChaosHost.h"

/* ---- Playback ------------------------------------------------------------------------------ */

static void DrawPlayback(ChaosThread* t, int variant) {
  /* The variant is the index ChaosBuildDraws passes for its playback names, so the order here must
     match that array; 3, Close, falls to the default. */
  switch (variant) {
    case 0:
      CHAOS_CALL(t, KVX_Run);
      break;
    case 1:
      CHAOS_CALL(t, KVX_Pause);
      break;
    case 2:
      CHAOS_CALL(t, KVX_Stop);
      break;
    default:
      CHAOS_CALL(t, KVX_Close);
      break;
  }
}

/* Variant 0 passes a null position; any other value seeks. */
static void DrawSeek(ChaosThread* t, int variant) {
  if (variant == 0) {
    CHAOS_CALL(t, KVX_Seek, NULL);
    return;
  }
  /* Used as it is about half the time, and also when the play time below cannot be had. */
  int32_t position = ChaosHostileInt(&t->random);
  if (ChaosChance(&t->random, 50)) { /* around and past the end */
    int32_t now = 0, duration = 0;
    if (CHAOS_CALL(t, KVX_GetPlayTime, &now, &duration) >= 0) {
      static const int32_t kAround[] = {-1, 0, 1, 40, 1000};
      /* Added as unsigned, so a duration close to INT32_MAX wraps instead of overflowing a signed
         int, which C leaves undefined. A duration of 5000 gives 4999, 5000, 5001, 5040 or 6000. */
      position = (int32_t)((uint32_t)duration + (uint32_t)kAround[ChaosBelow(&t->random, 5)]);
    }
  }
  CHAOS_CALL(t, KVX_Seek, &position);
}

/* Covers the four combinations of null and valid out-pointers. The values that come back are not
   looked at. */
static void DrawPlayTime(ChaosThread* t, int variant) {
  int32_t position = -7, duration = -7;
  switch (variant) {
    case 0:
      CHAOS_CALL(t, KVX_GetPlayTime, &position, &duration);
      break;
    case 1:
      CHAOS_CALL(t, KVX_GetPlayTime, NULL, &duration);
      break;
    case 2:
      CHAOS_CALL(t, KVX_GetPlayTime, &position, NULL);
      break;
    default:
      CHAOS_CALL(t, KVX_GetPlayTime, NULL, NULL);
      break;
  }
}

/* The flag setters: each with a hostile value. */
static void DrawFlag(ChaosThread* t, int variant) {
  /* Six times in ten a plain 0 or 1, so that features really get switched on and off, otherwise an
     extreme. It is drawn before the switch, which gives all the setters the same mix. */
  const int32_t flag =
      ChaosChance(&t->random, 60) ? (int32_t)ChaosBelow(&t->random, 2) : ChaosHostileInt(&t->random);
  switch (variant) {
    case 0:
      CHAOS_CALL(t, KVX_EnableLoop, flag);
      break;
    case 1:
      CHAOS_CALL(t, KVX_EnableLogoShow, flag);
      break;
    case 2:
      CHAOS_CALL(t, KVX_EnableEffect, flag);
      break;
    case 3:
      CHAOS_CALL(t, KVX_EnableAutoEnhance, flag);
      break;
    case 4:
      CHAOS_CALL(t, KVX_EnableFaceTracking, flag);
      break;
    case 5:
      CHAOS_CALL(t, KVX_EnableDenoise, flag);
      break;
    default:
      CHAOS_CALL(t, KVX_EnableVignetting, flag);
      break;
  }
}

/* ---- Source queries ------------------------------------------------------------------------ */

static _Atomic uint64_t graphEvents;

/* Counts with an atomic and touches nothing else, so it may run on whichever thread delivers the
   event, even on several at once. */
static void OnGraphEvent(int32_t event, intptr_t param1, intptr_t param2, uintptr_t window) {
  (void)event;
  (void)param1;
  (void)param2;
  (void)window;
  atomic_fetch_add(&graphEvents, 1);
}

static void DrawSourceQuery(ChaosThread* t, int variant) {
  /* Random bits, not a real window handle. They are drawn for the variants that ignore them too,
     so each call here uses up one random number. */
  uintptr_t window = (uintptr_t)ChaosNext(&t->random);
  switch (variant) {
    case 0:
      /* Zero stands for no callback; alternating with the next variant makes registration and
         removal race with events. */
      CHAOS_CALL(t, KVX_SetGraphEventCallback, 0);
      break;
    case 1:
      CHAOS_CALL(t, KVX_SetGraphEventCallback, (uintptr_t)OnGraphEvent);
      break;
    case 2:
      CHAOS_CALL(t, KVX_GetSrcFps);
      break;
    case 3:
      CHAOS_CALL(t, KVX_CreateDevSetupDlg, NULL);
      break;
    default:
      CHAOS_CALL(t, KVX_CreateDevSetupDlg, &window);
      break;
  }
}

/* ---- Zoom ---------------------------------------------------------------------------------- */

static const struct {
  /* Becomes the last part of the draw's name, as in "SetDigitalZoom/half". */
  const char* name;
  /* Left, top, right, bottom, as edges and not as a size: "half" spans 240 - 80 = 160 by 180 - 60
     = 120, and "extremes" has a width that does not fit in 32 bits. */
  ZoomRect rect;
} kZooms[] = {
    {"full", {0, 0, 320, 240}},
    {"half", {80, 60, 240, 180}},
    {"quarter-corner", {0, 0, 80, 60}},
    {"no-width", {100, 0, 100, 240}},
    {"full-width-no-height", {0, 100, 320, 100}},
    {"no-height", {10, 50, 200, 50}},
    {"inverted", {200, 150, 100, 50}},
    {"one-pixel", {0, 0, 1, 1}},
    {"two-pixels-centred", {159, 119, 161, 121}},
    {"off-frame", {300, 220, 400, 300}},
    {"negative", {-100, -100, 60, 60}},
    {"beyond", {0, 0, 640, 480}},
    {"extremes", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
    {"widest-flat", {0, 0, INT32_MAX, 1}},
    {"from-min", {INT32_MIN, 0, 0, 240}},
    /* Zooms that make the engine ask sources for widths that are not multiples of 8. */
    {"odd-scale-150", {85, 60, 235, 180}},
    {"odd-scale-170", {75, 0, 245, 240}},
    {"odd-scale-33", {7, 7, 40, 31}},
};
/* An enum constant, so it is a signed int in comparisons with `variant`. The same number serves as
   the variant for a random rectangle. */
enum { kZoomCount = sizeof(kZooms) / sizeof(kZooms[0]) };

/* A negative variant passes null, 0 to kZoomCount - 1 picks a table row, and kZoomCount or above
   draws a random rectangle. */
static void DrawZoom(ChaosThread* t, int variant) {
  if (variant < 0) {
    CHAOS_CALL(t, KVX_SetDigitalZoom, NULL);
    return;
  }
  /* A copy on this thread's stack, so the library gets a pointer to writable memory that no other
     thread shares. */
  ZoomRect rect;
  if (variant < kZoomCount) {
    rect = kZooms[variant].rect;
  } else { /* random */
    /* The four edges are drawn independently, so inverted and overflowing rectangles come up
       without being asked for. */
    rect.left = ChaosHostileInt(&t->random);
    rect.top = ChaosHostileInt(&t->random);
    rect.right = ChaosHostileInt(&t->random);
    rect.bottom = ChaosHostileInt(&t->random);
  }
  CHAOS_CALL(t, KVX_SetDigitalZoom, &rect);
}

/* ---- Preview and snapshot ------------------------------------------------------------------ */

static const struct {
  const char* name;
  /* Width and height pairs; each draw takes one of the four. In "huge", 65536 x 65536 is 2^32
     pixels, a product that becomes 0 in 32-bit arithmetic. */
  int32_t sizes[4][2];
} kPreviewSizes[] = {
    {"degenerate", {{0, 0}, {-1, -1}, {0, 240}, {INT32_MIN, 5}}},
    {"small", {{1, 1}, {3, 5}, {2, 1}, {7, 3}}},
    {"typical", {{160, 120}, {320, 240}, {321, 241}, {640, 480}}},
    {"large", {{1920, 1080}, {4096, 2160}, {16384, 2}, {2, 16384}}},
    {"huge", {{16385, 16385}, {100000, 4096}, {65536, 65536}, {INT32_MAX, INT32_MAX}}},
};
enum { kPreviewSizeCount = sizeof(kPreviewSizes) / sizeof(kPreviewSizes[0]) };

static void DrawPreview(ChaosThread* t, int variant) {
  if (variant < 0) {
    CHAOS_CALL(t, KVX_EndPreview);
    return;
  }
  /* The variant must be a row of kPreviewSizes; the table builder passes 0 to kPreviewSizeCount -
     1. */
  const int32_t* size = kPreviewSizes[variant].sizes[ChaosBelow(&t->random, 4)];
  CHAOS_CALL(t, KVX_BeginPreview, size[0], size[1]);
}

/* Here -1 and -2 are the null cases, because the numbers from 0 up are indexes into chaosEffects. */
static void DrawPreviewFrame(ChaosThread* t, int variant) {
  ImageDescriptor image;
  /* Pointer fields become garbage rather than null, so a library that reads the descriptor before
     filling it in would follow a wild pointer. */
  memset(&image, 0x5A, sizeof(image)); /* whatever the host's memory held */
  switch (variant) {
    case -1:
      CHAOS_CALL(t, KVX_GetPreviewFrame, NULL, &image);
      break;
    case -2:
      CHAOS_CALL(t, KVX_GetPreviewFrame, chaosEffects[0], NULL);
      break;
    default:
      CHAOS_CALL(t, KVX_GetPreviewFrame, chaosEffects[variant], &image);
      break;
  }
}

/* A snapshot target of one depth and stride, allocated exactly as large as its descriptor
 * says (stride times height), so that any write beyond it is a fault. */
static void DrawSnapshot(ChaosThread* t, int variant) {
  if (variant < 0) {
    CHAOS_CALL(t, KVX_DoSnapShot, NULL);
    return;
  }
  /* Depth 4 is listed twice, so it comes up twice in nine draws; zero, negative and unusual depths
     are mixed in with it. */
  static const int32_t kDepths[] = {4, 4, 3, 2, 1, 0, 5, 8, -4};
  static const int32_t kWidths[] = {320, 160, 1, 2, 3, 321, 641, 1280, 0, -5};
  static const int32_t kHeights[] = {240, 120, 1, 2, 241, -240, 480, 0, -1};
  ChaosRandom* r = &t->random;
  const int32_t depth = kDepths[ChaosBelow(r, sizeof(kDepths) / sizeof(kDepths[0]))];
  const int32_t width = kWidths[ChaosBelow(r, sizeof(kWidths) / sizeof(kWidths[0]))];
  const int32_t height = kHeights[ChaosBelow(r, sizeof(kHeights) / sizeof(kHeights[0]))];
  /* Computed in 64 bits, as are the stride and the buffer size below, so the allocation matches
     the true product. */
  const int64_t row = (int64_t)width * depth;
  int64_t stride = row;
  /* Five of the seven outcomes distort the stride; the other two leave the rows tightly packed. */
  switch (ChaosBelow(r, 7)) {
    case 0:
      stride = row + 1;
      break;
    case 1:
      /* Rounds up to a multiple of 64 and then adds 64 more, so there is padding even when the row
         already fits. Width 321 at depth 3 is 963 bytes: rounded to 1024, then 1088. */
      stride = (row + 63) / 64 * 64 + 64;
      break; /* padded */
    case 2:
      stride = row - 1;
      break; /* shorter than a row */
    case 3:
      stride = -row;
      break;
    case 4:
      stride = 0;
      break;
    default:
      break;
  }
  /* Keeps the later cast to int32_t free of any change in value. */
  if (stride > INT32_MAX || stride < INT32_MIN) stride = 0;
  /* Widened before it is negated, because the negative of INT32_MIN does not fit in 32 bits. A
     height of -240 counts as 240 rows. */
  const int64_t rows = height < 0 ? -(int64_t)height : height;
  /* A packed 320 x 240 image at depth 4 gets 1280 * 240 = 307200 bytes. Where stride or height
     give no positive size, 16 bytes are still allocated, so the pointer is real but nearly
     anything written through it lands outside. */
  const int64_t bytes = stride > 0 && rows > 0 ? stride * rows : 16;

  PixelHeader* header = malloc(sizeof(PixelHeader));
  uint8_t* pixels = malloc((size_t)bytes);
  ImageDescriptor image;
  memset(&image, 0, sizeof(image));
  /* Out of memory just skips this draw. Freeing is fine whichever allocation failed, since free
     accepts null. */
  if (header == NULL || pixels == NULL) {
    free(header);
    free(pixels);
    return;
  }
  header->rowOrderTag = ChaosChance(r, 50) ? kBottomUpTag : 0;
  header->stride = (int32_t)stride;
  /* Null goes into the header alone; the local pointer keeps the block so that it can be freed
     below. */
  header->pixels = ChaosChance(r, 5) ? NULL : pixels;
  header->width = ChaosChance(r, 80) ? width : ChaosHostileInt(r); /* the descriptor's size is the one read */
  header->height = ChaosChance(r, 80) ? height : ChaosHostileInt(r);
  header->headerReserved = 0;
  header->bytesPerPixel = depth;
  image.width = width;
  image.height = height;
  image.layoutFlag = (int32_t)ChaosBelow(r, 2);
  /* The display size is usually left at the zero from memset and otherwise takes two unrelated
     extremes. */
  if (ChaosChance(r, 30)) {
    image.displayWidth = ChaosHostileInt(r);
    image.displayHeight = ChaosHostileInt(r);
  }
  image.pixelHeader = ChaosChance(r, 5) ? NULL : header;
  CHAOS_CALL(t, KVX_DoSnapShot, &image);
  /* Both blocks go as soon as the call returns, so a library that kept either pointer for later
     work would touch freed memory. */
  free(pixels);
  free(header);
}

/* ---- Effects and tone ------------------------------------------------------------------------ */

static void DrawSelectEffect(ChaosThread* t, int variant) {
  /* Passed by address. It is 1 in most draws, so that effects really are selected. */
  int32_t use = ChaosChance(&t->random, 80) ? 1 : ChaosHostileInt(&t->random);
  /* Gives variant -2 a valid pointer to a null effect, which is a different case from the null
     pointer of variant -1. */
  EffectObject* none = NULL;
  switch (variant) {
    case -1:
      CHAOS_CALL(t, KVX_SelectEffect, NULL, &use);
      break;
    case -2:
      CHAOS_CALL(t, KVX_SelectEffect, &none, &use);
      break;
    case -3:
      CHAOS_CALL(t, KVX_SelectEffect, &chaosEffects[0], NULL);
      break;
    /* A query rather than a selection; it shares this function so that reads of the current effect
       mix with changes to it. One call in five passes null. */
    case -4: {
      EffectObject* current = NULL;
      CHAOS_CALL(t, KV_GetCurUsedEffect, ChaosChance(&t->random, 20) ? NULL : &current);
      break;
    }
    default:
      CHAOS_CALL(t, KVX_SelectEffect, &chaosEffects[variant], &use);
      break;
  }
}

static void DrawTone(ChaosThread* t, int variant) {
  /* 1 to 99 in six draws out of ten, otherwise an extreme. Contrast is drawn separately, so a
     plausible value often meets an absurd one. */
  int32_t brightness =
      ChaosChance(&t->random, 60) ? 1 + (int32_t)ChaosBelow(&t->random, 99) : ChaosHostileInt(&t->random);
  int32_t contrast =
      ChaosChance(&t->random, 60) ? 1 + (int32_t)ChaosBelow(&t->random, 99) : ChaosHostileInt(&t->random);
  switch (variant) {
    case 0:
      CHAOS_CALL(t, KVX_SetEnhance, &brightness, &contrast, ChaosHostileInt(&t->random),
                 ChaosHostileInt(&t->random));
      break;
    case 1:
      /* With one pointer null the last two arguments stay 0, so the missing value is the single
         odd thing about the call. */
      CHAOS_CALL(t, KVX_SetEnhance, NULL, &contrast, 0, 0);
      break;
    default:
      CHAOS_CALL(t, KVX_SetEnhance, &brightness, NULL, 0, 0);
      break;
  }
}

/* ---- The virtual camera ---------------------------------------------------------------------- */

static void DrawCamera(ChaosThread* t, int variant) {
  static const uintptr_t kCapacities[] = {0, 1, 2, 8, 23, 24, 64, 256};
  switch (variant) {
    case 0:
      CHAOS_CALL(t, KVX_GetAppConnNum);
      break;
    case 1:
      /* A negative int converts to a huge unsigned capacity, -1 to the largest there is, while
         there is no buffer at all. */
      CHAOS_CALL(t, KVX_GetVDName, NULL, (uintptr_t)ChaosHostileInt(&t->random));
      break;
    default: {
      const uintptr_t capacity =
          kCapacities[ChaosBelow(&t->random, sizeof(kCapacities) / sizeof(kCapacities[0]))];
      /* The capacity counts 16-bit units, not bytes. For capacity 0 one unit is still allocated,
         because malloc(0) may return null and the case would then be skipped below. */
      KvxChar16* name =
          malloc((capacity > 0 ? capacity : 1) * sizeof(KvxChar16)); /* exactly as large as told */
      if (name == NULL) return;
      CHAOS_CALL(t, KVX_GetVDName, name, capacity);
      free(name);
      break;
    }
  }
}

/* ---- The table ------------------------------------------------------------------------------- */

typedef struct Builder {
  /* Owned by the builder until ChaosBuildDraws hands it out. Add may move the block, so pointers
     into it do not outlive the next Add. */
  ChaosDraw* draws;
  size_t count;
  size_t capacity;
} Builder;

/* The attribute has the compiler check the arguments from the sixth on against the format, which
   is the fifth. */
static void Add(Builder* b, void (*run)(ChaosThread*, int), int variant, unsigned weight, const char* format,
                ...) __attribute__((format(printf, 5, 6)));

static void Add(Builder* b, void (*run)(ChaosThread*, int), int variant, unsigned weight, const char* format,
                ...) {
  /* Grows to 128, 256, 512 and so on. The first time round `draws` is null, and realloc then acts
     as malloc. */
  if (b->count == b->capacity) {
    b->capacity = b->capacity == 0 ? 128 : b->capacity * 2;
    b->draws = realloc(b->draws, b->capacity * sizeof(ChaosDraw));
    /* Without a complete table there is nothing to run, so the host stops here and the old block
       need not be kept. */
    if (b->draws == NULL) abort();
  }
  /* Taken after the growth above, since that may have moved the array. */
  ChaosDraw* d = &b->draws[b->count++];
  /* Memory from realloc holds old bytes; clearing it gives the fields not set below a known value. */
  memset(d, 0, sizeof(*d));
  va_list args;
  va_start(args, format);
  /* Cuts an overlong name to fit and still terminates it. */
  vsnprintf(d->name, sizeof(d->name), format, args);
  va_end(args);
  d->run = run;
  d->variant = variant;
  d->weight = weight;
}

/* Builds the whole table in a fixed order and hands the caller a heap array to own, with its
   length as the result. The loops over paths and effects read their counts here, so both lists
   must be ready before the call. */
size_t ChaosBuildDraws(ChaosDraw** draws) {
  Builder b = {0};
  static const char* const kPlayback[] = {"Run", "Pause", "Stop", "Close"};
  /* Parallel to kPlayback. Run carries 24 against 16 for the other three together, which favours
     playing over standing still. */
  static const unsigned kPlaybackWeights[] = {24, 6, 6, 4};
  /* Names go in as arguments to "%s", not as the format, so a percent sign in one would do no
     harm. */
  for (int i = 0; i < 4; ++i) Add(&b, DrawPlayback, i, kPlaybackWeights[i], "%s", kPlayback[i]);
  Add(&b, DrawSeek, 0, 1, "Seek/null");
  Add(&b, DrawSeek, 1, 8, "Seek/position");
  static const char* const kPlayTimes[] = {"both", "no-position", "no-duration", "neither"};
  for (int i = 0; i < 4; ++i) Add(&b, DrawPlayTime, i, i == 0 ? 4 : 1, "GetPlayTime/%s", kPlayTimes[i]);
  static const char* const kFlags[] = {"EnableLoop",        "EnableLogoShow",     "EnableEffect",
                                       "EnableAutoEnhance", "EnableFaceTracking", "EnableDenoise",
                                       "EnableVignetting"};
  /* Parallel to kFlags, whose order must in turn match the cases in DrawFlag. */
  static const unsigned kFlagWeights[] = {3, 3, 6, 6, 6, 1, 1};
  for (int i = 0; i < 7; ++i) Add(&b, DrawFlag, i, kFlagWeights[i], "%s", kFlags[i]);

  static const char* const kQueries[] = {"SetGraphEventCallback/none", "SetGraphEventCallback/callback",
                                         "GetSrcFps", "CreateDevSetupDlg/null", "CreateDevSetupDlg/window"};
  for (int i = 0; i < 5; ++i) Add(&b, DrawSourceQuery, i, 2, "%s", kQueries[i]);
  static const char* const kEnumerations[] = {
      "GetDevNum/null",         "GetDevNum/selector",        "EnumDev/null", "EnumDev/number", "EnumDev/list",
      "EnumDev/negative-count", "EnumDev/count-without-list"};
  /* Index 4, the full listing, weighs four times as much as the other enumeration draws. */
  for (int i = 0; i < 7; ++i) Add(&b, ChaosDrawEnumerate, i, i == 4 ? 4 : 1, "%s", kEnumerations[i]);

  /* Indexed by the source kind. The loop starts at 1, so "capture" just holds place 0; capture
     sources get their own draws further down. */
  static const char* const kKinds[] = {"capture", "media", "picture"};
  for (int kind = 1; kind <= 2; ++kind) {
    for (size_t p = 0; p < ChaosPathCount(); ++p) {
      /* Two numbers share the one int variant: the kind above bit 8, the path in the low eight
         bits. Kind 1 with path 3 is 0x103, or 259. More than 256 paths would spill into the kind. */
      Add(&b, ChaosDrawSelectFile, (kind << 8) | (int)p, 2, "SelectSource/%s/%s", kKinds[kind],
          ChaosPathName(p));
    }
  }
  static const char* const kDevices[] = {"listed", "test-pattern", "escaping-path", "zeros", "garbage"};
  /* The first two devices weigh 8 each, the three hostile ones 2 each. */
  for (int i = 0; i < 5; ++i)
    Add(&b, ChaosDrawSelectCapture, i, i < 2 ? 8 : 2, "SelectSource/capture/%s", kDevices[i]);
  static const char* const kOdd[] = {"SelectSource/null-kind", "SelectSource/null-descriptor",
                                     "SelectSource/odd-kind"};
  for (int i = 0; i < 3; ++i) Add(&b, ChaosDrawSelectOdd, i, 1, "%s", kOdd[i]);
  /* -1 asks for the null path, as the loop below uses the numbers from 0 up for real path indexes. */
  Add(&b, ChaosDrawIsMediaSupport, -1, 1, "IsMediaSupport/null");
  for (size_t p = 0; p < ChaosPathCount(); ++p)
    Add(&b, ChaosDrawIsMediaSupport, (int)p, 1, "IsMediaSupport/%s", ChaosPathName(p));

  Add(&b, DrawZoom, -1, 1, "SetDigitalZoom/null");
  for (int i = 0; i < kZoomCount; ++i) Add(&b, DrawZoom, i, 2, "SetDigitalZoom/%s", kZooms[i].name);
  /* One past the last table row, which DrawZoom takes as the request for a random rectangle. */
  Add(&b, DrawZoom, kZoomCount, 4, "SetDigitalZoom/random");

  Add(&b, DrawPreview, -1, 4, "EndPreview");
  for (int i = 0; i < kPreviewSizeCount; ++i)
    Add(&b, DrawPreview, i, 2, "BeginPreview/%s", kPreviewSizes[i].name);
  Add(&b, DrawPreviewFrame, -1, 1, "GetPreviewFrame/null-effect");
  Add(&b, DrawPreviewFrame, -2, 1, "GetPreviewFrame/null-image");
  /* chaosEffects and chaosEffectNames are parallel arrays, so one index gives both the effect to
     call and its label. */
  for (size_t i = 0; i < chaosEffectCount; ++i)
    Add(&b, DrawPreviewFrame, (int)i, 2, "GetPreviewFrame/%s", chaosEffectNames[i]);
  Add(&b, DrawSnapshot, -1, 1, "DoSnapShot/null");
  /* A single entry stands for all image shapes, because DrawSnapshot picks depth, size and stride
     itself; hence the higher weight. */
  Add(&b, DrawSnapshot, 0, 10, "DoSnapShot/image");

  /* The null and query cases use -1 to -4, which leaves the numbers from 0 up to the effects in
     the loop below. */
  Add(&b, DrawSelectEffect, -1, 1, "SelectEffect/null-pointer");
  Add(&b, DrawSelectEffect, -2, 3, "SelectEffect/none");
  Add(&b, DrawSelectEffect, -3, 1, "SelectEffect/null-use");
  Add(&b, DrawSelectEffect, -4, 2, "GetCurUsedEffect");
  for (size_t i = 0; i < chaosEffectCount; ++i)
    Add(&b, DrawSelectEffect, (int)i, 3, "SelectEffect/%s", chaosEffectNames[i]);
  static const char* const kTones[] = {"SetEnhance/values", "SetEnhance/no-brightness",
                                       "SetEnhance/no-contrast"};
  /* Index 0 passes both values and weighs 4; the two with a null pointer weigh 1 each. */
  for (int i = 0; i < 3; ++i) Add(&b, DrawTone, i, i == 0 ? 4 : 1, "%s", kTones[i]);

  static const char* const kCamera[] = {"GetAppConnNum", "GetVDName/null", "GetVDName/capacity"};
  for (int i = 0; i < 3; ++i) Add(&b, DrawCamera, i, 2, "%s", kCamera[i]);

  *draws = b.draws;
  /* The builder itself ends here without freeing anything, as the array now belongs to the caller. */
  return b.count;
}

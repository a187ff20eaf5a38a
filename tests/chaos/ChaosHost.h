/* The chaos host: a C program that loads libuKvxCoreLib.so as a host does and calls every
 * export from several threads with random and hostile arguments, while one thread starts and
 * releases the engine. What the parts of the program share. */
#ifndef CHAOS_HOST_H
#define CHAOS_HOST_H

#include <pthread.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <uKvxCoreLib/uKvxCoreLib.h>

/* ---- The exports, looked up in the loaded library ------------------------------------- */

/* clang-format off */
#define CHAOS_EXPORTS(X)                                                                       \
  X(KVX_Initialize) X(KVX_Release) X(KVX_Run) X(KVX_Pause) X(KVX_Stop) X(KVX_Close) X(KVX_Seek) \
  X(KVX_GetPlayTime) X(KVX_EnableLoop) X(KVX_GetDevNum) X(KVX_EnumDev) X(KVX_SelectSource)     \
  X(KVX_SetGraphEventCallback) X(KVX_GetSrcFps) X(KVX_CreateDevSetupDlg) X(KVX_SetDigitalZoom) \
  X(KVX_BeginPreview) X(KVX_GetPreviewFrame) X(KVX_EndPreview) X(KVX_DoSnapShot)               \
  X(KVX_EnableLogoShow) X(KVX_SelectEffect) X(KVX_EnableEffect) X(KV_GetCurUsedEffect)         \
  X(KVX_EnableAutoEnhance) X(KVX_EnableFaceTracking) X(KVX_SetEnhance) X(KVX_EnableDenoise)    \
  X(KVX_EnableVignetting) X(KVX_IsMediaSupport) X(KVX_GetVDName) X(KVX_GetAppConnNum)
/* clang-format on */

typedef struct ChaosExports {
#define CHAOS_POINTER(name) __typeof__(&name) name;
  CHAOS_EXPORTS(CHAOS_POINTER)
#undef CHAOS_POINTER
} ChaosExports;

typedef enum ChaosExportId {
#define CHAOS_ID(name) kId_##name,
  CHAOS_EXPORTS(CHAOS_ID)
#undef CHAOS_ID
      kExportCount
} ChaosExportId;

extern ChaosExports kvx;
extern const char* const kChaosExportNames[kExportCount];

/* ---- Random draws ----------------------------------------------------------------------- */

typedef struct ChaosRandom {
  uint64_t state;
} ChaosRandom;

static inline uint64_t ChaosNext(ChaosRandom* r) { /* splitmix64 */
  uint64_t z = (r->state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
/* 0 .. n-1 (n > 0). */
static inline uint32_t ChaosBelow(ChaosRandom* r, uint32_t n) { return (uint32_t)(ChaosNext(r) % n); }
static inline bool ChaosChance(ChaosRandom* r, uint32_t percent) { return ChaosBelow(r, 100) < percent; }
/* An int32 that a hostile host might pass: an extreme, a small value, or anything. */
int32_t ChaosHostileInt(ChaosRandom* r);

/* ---- Threads, calls and the watchdog ---------------------------------------------------- */

/* One calling thread. `current`, `since` and `draw` are read by the watchdog and the crash
 * report while the thread runs. */
typedef struct ChaosThread {
  int index;
  ChaosRandom random;
  _Atomic int current;    /* the export being called, -1 between calls */
  _Atomic uint64_t since; /* monotonic ms when that call began */
  _Atomic(const char*) draw;
  uint64_t draws;
} ChaosThread;

/* Calls made and the longest, per export, over the whole run. */
typedef struct ChaosStats {
  _Atomic uint64_t calls[kExportCount];
  _Atomic uint64_t failures[kExportCount]; /* negative answers (not for the counting exports) */
  _Atomic uint64_t longestMs[kExportCount];
} ChaosStats;
extern ChaosStats chaosStats;

uint64_t ChaosNowMs(void);
void ChaosEnter(ChaosThread* t, ChaosExportId id);
void ChaosLeave(ChaosThread* t, ChaosExportId id, double result);

/* Calls one export and counts it; evaluates to the export's answer. */
#define CHAOS_CALL(t, name, ...)                                            \
  __extension__({                                                           \
    ChaosEnter((t), kId_##name);                                            \
    __typeof__(kvx.name(__VA_ARGS__)) chaosResult_ = kvx.name(__VA_ARGS__); \
    ChaosLeave((t), kId_##name, (double)chaosResult_);                      \
    chaosResult_;                                                           \
  })

/* The library's contract: no export runs while KVX_Initialize or KVX_Release does. Calling
 * threads hold the gate for reading around each draw, the lifecycle thread for writing. */
extern pthread_rwlock_t chaosGate;
/* Whether this thread holds the gate (an effect called back on it must not take it again). */
extern _Thread_local bool chaosHoldsGate;
/* The thread an effect runs on, when it is one of ours (null on the library's worker). */
extern _Thread_local ChaosThread* chaosSelf;

/* ---- Fixtures, draws and effects --------------------------------------------------------- */

/* The folder of files the runner made: clips, pictures, damaged ones, a FIFO, a folder. */
extern const char* chaosFixtures;

/* One kind of call with its hostile arguments. */
typedef struct ChaosDraw {
  char name[64];
  void (*run)(ChaosThread* t, int variant);
  int variant;
  unsigned weight; /* how often it is drawn against the others */
  bool skipped;    /* left out of this run (--only) */
} ChaosDraw;

/* Builds the table of draws; returns the number of draws and fills *draws. */
size_t ChaosBuildDraws(ChaosDraw** draws);
/* Writes the draws that are skipped, one a line, with the fault each waits for. */

/* The draws over sources (ChaosSources.c). A file selection's variant is (kind << 8) | path;
 * IsMediaSupport's is the path, or -1 for none. */
size_t ChaosPathCount(void);
const char* ChaosPathName(size_t i);
void ChaosDrawSelectFile(ChaosThread* t, int variant);
void ChaosDrawIsMediaSupport(ChaosThread* t, int variant);
void ChaosDrawSelectOdd(ChaosThread* t, int variant); /* 0 no kind, 1 no descriptor, 2 an odd kind */
void ChaosDrawSelectCapture(ChaosThread* t,
                            int variant); /* 0 listed, 1 test pattern, 2 escaping path, 3 zeros, 4 garbage */
/* 0/1 the number (no selector / a selector), 2 null arguments, 3 the number only, 4 a list of
 * 0 to 4 records, 5 a negative count, 6 a count without a list, kEnumerateFullList a list of 4. */
enum { kEnumerateFullList = 7 };
void ChaosDrawEnumerate(ChaosThread* t, int variant);

/* The host's effect objects, which live for the whole run. */
extern EffectObject* const chaosEffects[];
extern const char* const chaosEffectNames[];
extern const size_t chaosEffectCount;
/* Fills a UTF-16 field of `units` code units with the NUL-terminated UTF-8 text; false if it
 * does not fit. */
bool ChaosUtf16(KvxChar16* out, size_t units, const char* text);

#endif

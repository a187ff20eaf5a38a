/* The chaos host's program: loads the library, runs the calling threads, the lifecycle
 * thread and the watchdog for a bounded time, then checks that everything the library made
 * is gone.
 *   chaos-host --library PATH --fixtures DIR [--seconds N] [--seed S] [--threads N]
 *              [--only PREFIX,PREFIX...] [--settle-seconds N]
 * --only keeps the draws whose names begin with one of the prefixes (to chase one fault).
 * --settle-seconds bounds the wait for workers that a KVX_Release gave up on (30 s).
 * Exit status: 0 passed; 1 a check failed; 2 usage; 3 a call outlived its limit (a hang). A
 * crash ends the process by its signal, after the calls in flight are written out. */
#define _GNU_SOURCE
#include "tests/chaos/ChaosHost.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <inttypes.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

_Static_assert(sizeof(ImageDescriptor) == 40 + sizeof(void*), "ImageDescriptor");
_Static_assert(sizeof(PixelHeader) == 24 + sizeof(void*), "PixelHeader");
_Static_assert(sizeof(SourceDescriptor) == 1048, "SourceDescriptor");
_Static_assert(sizeof(EffectFormatRequest) == 40, "EffectFormatRequest");
_Static_assert(offsetof(EffectFrameSet, outputList) == 2 * sizeof(void*), "EffectFrameSet");

ChaosExports kvx;
const char* const kChaosExportNames[kExportCount] = {
#define CHAOS_NAME(name) #name,
    CHAOS_EXPORTS(CHAOS_NAME)
#undef CHAOS_NAME
};
ChaosStats chaosStats;
pthread_rwlock_t chaosGate;
_Thread_local bool chaosHoldsGate;
_Thread_local ChaosThread* chaosSelf;
const char* chaosFixtures;

enum { kMaxThreads = 16 };

/* How long each call may take before the watchdog calls it a hang: the wait the library
 * documents for it, plus room for a loaded machine and the sanitizers. Waits the library
 * documents as unlimited (source and effect selection, effect enabling) get a limit of ours,
 * far beyond any selection's work. */
static double slowdown = 1.0; /* CHAOS_SLOWDOWN: under valgrind, say */

static uint64_t BaseLimitMs(ChaosExportId id) {
  switch (id) {
    case kId_KVX_Run:
    case kId_KVX_Pause:
    case kId_KVX_Stop:
    case kId_KVX_Close:
    case kId_KVX_Seek:
      return 8000 + 7000;
    case kId_KVX_GetDevNum:
    case kId_KVX_EnumDev:
      return 10000 + 7000;
    case kId_KVX_Release:
      return 3000 + 12000; /* the worker's end, then the teardown */
    case kId_KVX_Initialize:
    case kId_KVX_SelectSource:
    case kId_KVX_SelectEffect:
    case kId_KVX_EnableEffect:
      return 30000;
    default:
      return 10000; /* direct calls: a lock held across one frame at most */
  }
}

static uint64_t LimitMs(ChaosExportId id) { return (uint64_t)((double)BaseLimitMs(id) * slowdown); }

/* How long KVX_Release documents it waits for the worker: a release that took at least this
 * long may have given up on a busy worker, which then frees its engine (threads, descriptors)
 * when its call returns. */
enum { kReleaseWaitMs = 3000 };
static atomic_uint releasesGivenUp;

static ChaosThread threads[kMaxThreads + 1]; /* the callers, then the lifecycle thread */
static int threadCount = 4;
static atomic_bool stopping;
static atomic_bool finished;
static atomic_bool engineUp; /* written by the lifecycle thread under the gate */
static uint64_t seed;
static ChaosDraw* draws;
static size_t drawCount;
static size_t activeDraws; /* not skipped */
static size_t* wheel;      /* draw indices, each as often as its weight; skipped ones left out */
static size_t wheelSize;

uint64_t ChaosNowMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

void ChaosEnter(ChaosThread* t, ChaosExportId id) {
  atomic_store(&t->since, ChaosNowMs());
  atomic_store(&t->current, (int)id);
}

static bool CountsAsFailure(ChaosExportId id, double result) {
  switch (id) {
    case kId_KVX_GetDevNum:
    case kId_KVX_GetSrcFps:
    case kId_KVX_IsMediaSupport:
    case kId_KVX_GetAppConnNum:
      return false; /* counts and values, not result codes */
    default:
      return result < 0;
  }
}

/* CHAOS_TRACE=1: every call is written out as it returns. */
static bool tracing;

void ChaosLeave(ChaosThread* t, ChaosExportId id, double result) {
  const uint64_t took = ChaosNowMs() - atomic_load(&t->since);
  atomic_store(&t->current, -1);
  atomic_fetch_add(&chaosStats.calls[id], 1);
  if (CountsAsFailure(id, result)) atomic_fetch_add(&chaosStats.failures[id], 1);
  if (tracing) {
    const char* draw = atomic_load(&t->draw);
    fprintf(stderr, "chaos: [%d] %s %s -> %g (0x%08x) %" PRIu64 " ms\n", t->index, draw != NULL ? draw : "-",
            kChaosExportNames[id], result,
            (uint32_t)(int32_t)(result < 0 && result >= INT32_MIN ? result : 0), took);
  }
  if (id == kId_KVX_Release && took >= kReleaseWaitMs) atomic_fetch_add(&releasesGivenUp, 1);
  uint64_t longest = atomic_load(&chaosStats.longestMs[id]);
  while (took > longest && !atomic_compare_exchange_weak(&chaosStats.longestMs[id], &longest, took)) {
  }
}

int32_t ChaosHostileInt(ChaosRandom* r) {
  static const int32_t kExtremes[] = {
      0,   1,   -1,    2,     50,        99,        100,           255,           256,
      320, 240, 65535, 65536, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1, 0x40000000};
  if (ChaosChance(r, 70)) return kExtremes[ChaosBelow(r, sizeof(kExtremes) / sizeof(kExtremes[0]))];
  return (int32_t)(uint32_t)ChaosNext(r);
}

/* ---- Writing from a signal handler ------------------------------------------------------ */

static void Say(const char* text) {
  ssize_t unused = write(2, text, strlen(text));
  (void)unused;
}

static void SayNumber(uint64_t n) {
  char digits[24];
  int i = (int)sizeof(digits) - 1;
  digits[i] = '\0';
  do {
    digits[--i] = (char)('0' + n % 10);
    n /= 10;
  } while (n != 0 && i > 0);
  Say(digits + i);
}

/* What every thread is doing; safe in a signal handler. */
static void SayCallsInFlight(void) {
  const uint64_t now = ChaosNowMs();
  for (int i = 0; i <= threadCount; ++i) {
    ChaosThread* t = &threads[i];
    const int current = atomic_load(&t->current);
    const char* draw = atomic_load(&t->draw);
    Say("chaos:   thread ");
    SayNumber((uint64_t)t->index);
    Say(i == threadCount ? " (lifecycle)" : "");
    if (current < 0) {
      Say(" between calls");
    } else {
      Say(" in ");
      Say(kChaosExportNames[current]);
      Say(" for ");
      SayNumber(now - atomic_load(&t->since));
      Say(" ms");
    }
    if (draw != NULL) {
      Say(", draw ");
      Say(draw);
    }
    Say("\n");
  }
  Say("chaos: replay with --seed ");
  SayNumber(seed);
  Say("\n");
}

static void OnCrash(int signal) {
  Say("chaos: CRASH, signal ");
  SayNumber((uint64_t)signal);
  Say("; the calls in flight:\n");
  SayCallsInFlight();
  /* SA_RESETHAND put the default action back: returning re-raises the fault. */
  if (signal == SIGABRT) raise(signal);
}

static void InstallCrashReport(void) {
  /* On an alternate stack, so that a stack overflow is reported too. */
  static char altStack[64 * 1024];
  stack_t ss = {.ss_sp = altStack, .ss_size = sizeof(altStack), .ss_flags = 0};
  sigaltstack(&ss, NULL);
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = OnCrash;
  action.sa_flags = SA_RESETHAND | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  const int signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
  for (size_t i = 0; i < sizeof(signals) / sizeof(signals[0]); ++i) sigaction(signals[i], &action, NULL);
}

/* ---- The threads ------------------------------------------------------------------------ */

/* Every thread's stack, from gdb attached to this process, when gdb is there. */
static void DumpStacks(void) {
  char pid[24];
  snprintf(pid, sizeof(pid), "%d", (int)getpid());
  const pid_t child = fork();
  if (child == 0) {
    dup2(2, 1);
    execlp("gdb", "gdb", "-q", "-batch", "-p", pid, "-ex", "thread apply all bt 40", (char*)NULL);
    _exit(127);
  }
  if (child > 0) waitpid(child, NULL, 0);
}

static void* Watchdog(void* unused) {
  (void)unused;
  while (!atomic_load(&finished)) {
    const uint64_t now = ChaosNowMs();
    for (int i = 0; i <= threadCount; ++i) {
      const int current = atomic_load(&threads[i].current);
      if (current < 0) continue;
      const uint64_t since = atomic_load(&threads[i].since);
      if (now > since && now - since > LimitMs((ChaosExportId)current) &&
          atomic_load(&threads[i].current) == current) {
        fprintf(stderr, "chaos: HANG, %s on thread %d has not returned within %" PRIu64 " ms\n",
                kChaosExportNames[current], threads[i].index, LimitMs((ChaosExportId)current));
        SayCallsInFlight();
        fflush(stderr);
        DumpStacks();
        _exit(3);
      }
    }
    struct timespec pause = {0, 100 * 1000000L};
    nanosleep(&pause, NULL);
  }
  return NULL;
}

static void* Caller(void* parameter) {
  ChaosThread* t = parameter;
  chaosSelf = t;
  while (!atomic_load(&stopping)) {
    const ChaosDraw* draw = &draws[wheel[ChaosBelow(&t->random, (uint32_t)wheelSize)]];
    if (!atomic_load(&engineUp)) { /* calls without an engine answer at once: pace them */
      struct timespec pause = {0, 1000000L};
      nanosleep(&pause, NULL);
    }
    atomic_store(&t->draw, draw->name);
    pthread_rwlock_rdlock(&chaosGate);
    chaosHoldsGate = true;
    draw->run(t, draw->variant);
    chaosHoldsGate = false;
    pthread_rwlock_unlock(&chaosGate);
    ++t->draws;
  }
  atomic_store(&t->draw, NULL);
  return NULL;
}

static int CountEntries(const char* folder) {
  DIR* d = opendir(folder);
  if (d == NULL) return -1;
  int n = 0;
  for (struct dirent* e; (e = readdir(d)) != NULL;) {
    if (e->d_name[0] != '.') ++n;
  }
  closedir(d);
  return n - (strcmp(folder, "/proc/self/fd") == 0 ? 1 : 0); /* the listing's own descriptor */
}

typedef struct Lifecycle {
  ChaosThread* thread;
  uint64_t initializes;
  uint64_t releases;
  int engineThreadsMax; /* the process's threads, minus ours, after a release */
} Lifecycle;

/* The process's threads that are not the chaos host's own (main, watchdog, callers,
 * lifecycle): what the library and its libraries keep running. */
static int ForeignThreads(void) { return CountEntries("/proc/self/task") - (threadCount + 3); }

static void* LifecycleLoop(void* parameter) {
  Lifecycle* life = parameter;
  ChaosThread* t = life->thread;
  chaosSelf = t;
  bool up = true; /* main started the engine */
  while (!atomic_load(&stopping)) {
    /* An engine lives for a second or two; the callers meet no engine only now and then, and
     * briefly (calls without an engine answer at once and would crowd out the others). */
    const uint32_t ms = up                            ? 400 + ChaosBelow(&t->random, 2000)
                        : ChaosChance(&t->random, 20) ? 50 + ChaosBelow(&t->random, 150)
                                                      : 0;
    struct timespec pause = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
    if (atomic_load(&stopping)) break;
    pthread_rwlock_wrlock(&chaosGate);
    if (up) {
      atomic_store(&t->draw, "Release");
      CHAOS_CALL(t, KVX_Release);
      if (ChaosChance(&t->random, 10)) CHAOS_CALL(t, KVX_Release); /* a second one does nothing */
      ++life->releases;
      const int foreign = ForeignThreads();
      if (foreign > life->engineThreadsMax) life->engineThreadsMax = foreign;
      up = false;
      atomic_store(&engineUp, false);
    } else {
      atomic_store(&t->draw, "Initialize");
      uintptr_t window = (uintptr_t)ChaosNext(&t->random);
      const uintptr_t* argument = ChaosChance(&t->random, 20) ? NULL : &window;
      up = CHAOS_CALL(t, KVX_Initialize, argument) == 0;
      if (up && ChaosChance(&t->random, 10)) CHAOS_CALL(t, KVX_Initialize, &window); /* keeps the first */
      atomic_store(&engineUp, up);
      ++life->initializes;
    }
    pthread_rwlock_unlock(&chaosGate);
    atomic_store(&t->draw, NULL);
  }
  return NULL;
}

/* ---- Loading and the run ---------------------------------------------------------------- */

static bool LoadLibrary(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "chaos: cannot load %s: %s\n", path, dlerror());
    return false;
  }
  bool ok = true;
#define CHAOS_LOOKUP(name)                                   \
  *(void**)&kvx.name = dlsym(library, #name);                \
  if (kvx.name == NULL) {                                    \
    fprintf(stderr, "chaos: the library lacks %s\n", #name); \
    ok = false;                                              \
  }
  CHAOS_EXPORTS(CHAOS_LOOKUP)
#undef CHAOS_LOOKUP
  return ok; /* the library stays loaded until the process ends, as in most hosts */
}

static void Usage(void) {
  fprintf(stderr,
          "usage: chaos-host --library PATH --fixtures DIR [--seconds N] [--seed S] [--threads N] [--only "
          "PREFIX,...] [--settle-seconds N]\n");
}

/* Whether `name` begins with one of the comma-separated prefixes. */
static bool NameStartsWithOneOf(const char* name, const char* prefixes) {
  for (const char* p = prefixes; *p != '\0';) {
    const char* end = strchr(p, ',');
    const size_t n = end != NULL ? (size_t)(end - p) : strlen(p);
    if (n > 0 && strncmp(name, p, n) == 0) return true;
    p += n + (end != NULL ? 1 : 0);
  }
  return false;
}

static void PrintStats(double seconds) {
  uint64_t total = 0;
  fprintf(stderr, "chaos: %-28s %10s %10s %10s\n", "export", "calls", "negative", "longest ms");
  for (int i = 0; i < kExportCount; ++i) {
    const uint64_t calls = atomic_load(&chaosStats.calls[i]);
    total += calls;
    fprintf(stderr, "chaos: %-28s %10" PRIu64 " %10" PRIu64 " %10" PRIu64 "\n", kChaosExportNames[i], calls,
            atomic_load(&chaosStats.failures[i]), atomic_load(&chaosStats.longestMs[i]));
  }
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  fprintf(stderr, "chaos: %" PRIu64 " calls in %.1f s (%.0f a second); peak memory %ld MB\n", total, seconds,
          total / seconds, usage.ru_maxrss / 1024);
}

int main(int argc, char** argv) {
  const char* library = NULL;
  const char* only = NULL;
  double seconds = 20;
  double settleSeconds = 30;
  seed = (uint64_t)time(NULL) ^ ((uint64_t)getpid() << 20);
  for (int i = 1; i < argc; ++i) {
    const char* value = i + 1 < argc ? argv[i + 1] : NULL;
    if (value == NULL) {
      Usage();
      return 2;
    }
    if (strcmp(argv[i], "--library") == 0) {
      library = value;
    } else if (strcmp(argv[i], "--fixtures") == 0) {
      chaosFixtures = value;
    } else if (strcmp(argv[i], "--seconds") == 0) {
      seconds = atof(value);
    } else if (strcmp(argv[i], "--seed") == 0) {
      seed = strtoull(value, NULL, 0);
    } else if (strcmp(argv[i], "--threads") == 0) {
      threadCount = atoi(value);
    } else if (strcmp(argv[i], "--only") == 0) {
      only = value;
    } else if (strcmp(argv[i], "--settle-seconds") == 0) {
      settleSeconds = atof(value);
    } else {
      Usage();
      return 2;
    }
    ++i;
  }
  if (library == NULL || chaosFixtures == NULL || !(seconds > 0) || !(settleSeconds >= 0) ||
      threadCount < 1 || threadCount > kMaxThreads) {
    Usage();
    return 2;
  }
  fprintf(stderr, "chaos: seed %" PRIu64 ", %d calling threads, %.0f s\n", seed, threadCount, seconds);
  tracing = getenv("CHAOS_TRACE") != NULL && strcmp(getenv("CHAOS_TRACE"), "1") == 0;
  if (getenv("CHAOS_SLOWDOWN") != NULL && atof(getenv("CHAOS_SLOWDOWN")) >= 1.0)
    slowdown = atof(getenv("CHAOS_SLOWDOWN"));
  InstallCrashReport();
  if (!LoadLibrary(library)) return 1;
  drawCount = ChaosBuildDraws(&draws);
  for (size_t i = 0; i < drawCount; ++i) {
    if (only != NULL && !NameStartsWithOneOf(draws[i].name, only)) draws[i].skipped = true;
    if (draws[i].skipped) continue;
    ++activeDraws;
    wheelSize += draws[i].weight;
  }
  wheel = malloc(wheelSize * sizeof(size_t));
  if (wheel == NULL || wheelSize == 0) return 1;
  for (size_t i = 0, n = 0; i < drawCount; ++i) {
    for (unsigned w = 0; !draws[i].skipped && w < draws[i].weight; ++w) wheel[n++] = i;
  }

  for (int i = 0; i <= threadCount; ++i) {
    threads[i].index = i;
    threads[i].random.state = seed * 0x100000001B3ull + (uint64_t)i * 0x9E3779B97F4A7C15ull;
    atomic_store(&threads[i].current, -1);
  }
  pthread_rwlockattr_t attributes;
  pthread_rwlockattr_init(&attributes);
  /* Without writer preference four readers would keep the lifecycle thread out for good. */
  pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  pthread_rwlock_init(&chaosGate, &attributes);
  pthread_rwlockattr_destroy(&attributes);

  /* What the process holds with no engine, after one engine came and went with frames from
   * the test-pattern camera through every stage (libraries start their pools and load their
   * state on first use). */
  ChaosThread* life = &threads[threadCount];
  uintptr_t window = 0x5150;
  CHAOS_CALL(life, KVX_Initialize, &window);
  SourceDescriptor camera;
  memset(&camera, 0, sizeof(camera));
  ChaosUtf16((KvxChar16*)(void*)camera.deviceArea, 128, "nimbrel:test-pattern");
  const int32_t captureKind = kSourceCaptureDevice;
  CHAOS_CALL(life, KVX_EnableFaceTracking, 1);
  CHAOS_CALL(life, KVX_EnableAutoEnhance, 1);
  CHAOS_CALL(life, KVX_SelectSource, &captureKind, &camera);
  CHAOS_CALL(life, KVX_Run);
  struct timespec warm = {0, 300 * 1000000L};
  nanosleep(&warm, NULL);
  CHAOS_CALL(life, KVX_Release);
  const int fdsBefore = CountEntries("/proc/self/fd");
  if (CHAOS_CALL(life, KVX_Initialize, &window) != 0) {
    fprintf(stderr, "chaos: KVX_Initialize failed before the run\n");
    return 1;
  }
  atomic_store(&engineUp, true);

  pthread_t watchdog;
  pthread_t callers[kMaxThreads];
  pthread_t lifecycle;
  Lifecycle lifeState = {.thread = life, .engineThreadsMax = CountEntries("/proc/self/task") - 1};
  pthread_create(&watchdog, NULL, Watchdog, NULL);
  const uint64_t start = ChaosNowMs();
  for (int i = 0; i < threadCount; ++i) pthread_create(&callers[i], NULL, Caller, &threads[i]);
  pthread_create(&lifecycle, NULL, LifecycleLoop, &lifeState);

  struct timespec run = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
  while (nanosleep(&run, &run) != 0 && errno == EINTR) {
  }
  atomic_store(&stopping, true);
  for (int i = 0; i < threadCount; ++i) pthread_join(callers[i], NULL);
  pthread_join(lifecycle, NULL);
  const double ran = (double)(ChaosNowMs() - start) / 1000.0;

  /* The last release, still watched. */
  atomic_store(&life->draw, "final Release");
  CHAOS_CALL(life, KVX_Release);
  atomic_store(&finished, true);
  pthread_join(watchdog, NULL);

  uint64_t drawsMade = 0;
  for (int i = 0; i < threadCount; ++i) drawsMade += threads[i].draws;
  PrintStats(ran);
  fprintf(stderr,
          "chaos: %" PRIu64 " draws of %zu kinds (%zu skipped); %" PRIu64 " initializations, %" PRIu64
          " releases\n",
          drawsMade, activeDraws, drawCount - activeDraws, lifeState.initializes, lifeState.releases);

  /* Nothing the engines made may outlive them: descriptors come back to what the process held
   * before, and the library's threads end with each engine. Threads of the libraries' own
   * pools (OpenCV's) may stay; they do not grow with the number of engines. */
  int failures = 0;
  int fdsAfter = CountEntries("/proc/self/fd");
  int foreignAfter = CountEntries("/proc/self/task") - 1;
  fprintf(
      stderr,
      "chaos: descriptors %d before, %d after; other threads at the end %d (at most %d after any release)\n",
      fdsBefore, fdsAfter, foreignAfter, lifeState.engineThreadsMax);
  /* A worker that a release gave up on gives its engine's threads and descriptors back when its
   * call returns: that is waited for, within a bound, before anything counts as left. */
  const unsigned givenUp = atomic_load(&releasesGivenUp);
  const bool threadsLeft = lifeState.releases > 0 && foreignAfter > lifeState.engineThreadsMax;
  if (givenUp > 0 && (fdsAfter != fdsBefore || threadsLeft)) {
    fprintf(stderr, "chaos: %u releases took their full %d ms; waiting up to %.0f s for their workers\n",
            givenUp, kReleaseWaitMs, settleSeconds * slowdown);
    const uint64_t waitStart = ChaosNowMs();
    while (ChaosNowMs() - waitStart < (uint64_t)(settleSeconds * slowdown * 1000.0) &&
           (fdsAfter != fdsBefore || (lifeState.releases > 0 && foreignAfter > lifeState.engineThreadsMax))) {
      struct timespec pause = {0, 20 * 1000000L};
      nanosleep(&pause, NULL);
      fdsAfter = CountEntries("/proc/self/fd");
      foreignAfter = CountEntries("/proc/self/task") - 1;
    }
    fprintf(stderr, "chaos: after %" PRIu64 " ms: descriptors %d, other threads %d\n",
            ChaosNowMs() - waitStart, fdsAfter, foreignAfter);
  }
  if (fdsAfter != fdsBefore) {
    fprintf(stderr, "chaos: FAIL, %d descriptors left open%s\n", fdsAfter - fdsBefore,
            givenUp > 0 ? " for good (not given back within the wait for the workers)" : "");
    ++failures;
  }
  if (lifeState.releases > 0 && foreignAfter > lifeState.engineThreadsMax) {
    fprintf(stderr, "chaos: FAIL, threads grew to %d after the last release\n", foreignAfter);
    ++failures;
  }
  if (drawsMade == 0) {
    fprintf(stderr, "chaos: FAIL, no draw was made\n");
    ++failures;
  }
  fprintf(stderr, "chaos: %s (seed %" PRIu64 ")\n", failures == 0 ? "passed" : "FAILED", seed);
  free(wheel);
  free(draws);
  return failures == 0 ? 0 : 1;
}

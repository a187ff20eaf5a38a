/* Measures what one file costs the library when a host selects it: how long the worker is
 * held by the selection (the selection waits for the worker, which opens and decodes the file
 * meanwhile, so this is the worker's longest stall for the file) and the process's peak memory
 * once it has played for a second. It loads the library it is given, so that two builds can be
 * compared on the same files; bench/hostile.sh runs it once a file in a fresh process.
 *   hostile_files_host LIBRARY picture|media FILE
 * Prints: "<result> <stall ms> <peak RSS MB> <RSS MB before the selection>". */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <uKvxCoreLib/KvxHelpers.h>
#include <uKvxCoreLib/uKvxCoreLib.h>
#include <unistd.h>

static double NowMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

static long PeakRssMb(void) {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

#define LOOKUP(name)                                                    \
  __typeof__(&name) p##name = (__typeof__(&name))dlsym(library, #name); \
  if (p##name == NULL) {                                                \
    fprintf(stderr, "no %s in the library\n", #name);                   \
    return 2;                                                           \
  }

int main(int argc, char** argv) {
  if (argc != 4 || (strcmp(argv[2], "picture") != 0 && strcmp(argv[2], "media") != 0)) {
    fprintf(stderr, "usage: hostile_files_host LIBRARY picture|media FILE\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  LOOKUP(KVX_Initialize)
  LOOKUP(KVX_SelectSource)
  LOOKUP(KVX_Run)
  LOOKUP(KVX_Release)
  static SourceDescriptor descriptor;
  if (!KvxDescriptorFromUtf8Path(&descriptor, argv[3])) return 2;
  const uintptr_t window = 0;
  if (pKVX_Initialize(&window) != 0) {
    fprintf(stderr, "the library did not start\n");
    return 2;
  }
  sleep(1); /* the logo and the camera settle */
  const long before = PeakRssMb();
  const int32_t kind = strcmp(argv[2], "picture") == 0 ? kSourceStillImage : kSourceMediaFile;
  const double start = NowMs();
  const int32_t result = pKVX_SelectSource(&kind, &descriptor);
  const double stall = NowMs() - start;
  if (result >= 0) (void)pKVX_Run();
  sleep(1);
  printf("0x%08x %.0f %ld %ld\n", (unsigned)result, stall, PeakRssMb(), before);
  (void)pKVX_Release();
  return 0;
}

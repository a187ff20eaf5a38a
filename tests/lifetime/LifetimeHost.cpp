// A host of the library for what it does after KVX_Release gave up on a busy worker:
//   lifetime-host MODULE exit      returns from main; the worker's read returns while the
//                                  process exits, after the static objects are gone
//   lifetime-host MODULE again     calls KVX_Initialize again and uses the fresh engine, whose
//                                  camera outlives the old worker; once the new engine is
//                                  released too, every descriptor and thread is given back
//   lifetime-host MODULE unload    dlcloses the library, then lets the worker go
// MODULE is the library with the gated source of LifetimeModuleSeams.cpp. In each, the worker is
// held in a read with the host's effect selected, brightness set and a redraw queued behind it;
// the host frees its effect (unmaps its memory) as soon as KVX_Release returns. Exit status 0
// when all held; a fault ends the process by its signal.
#include <dirent.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/mman.h>
#include <uKvxCoreLib/uKvxCoreLib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

struct Exports {
  decltype(&KVX_Initialize) initialize;
  decltype(&KVX_Release) release;
  decltype(&KVX_SelectSource) selectSource;
  decltype(&KVX_Run) run;
  decltype(&KVX_Stop) stop;
  decltype(&KVX_SelectEffect) selectEffect;
  decltype(&KVX_EnableEffect) enableEffect;
  decltype(&KVX_SetEnhance) setEnhance;
  decltype(&KVX_SetDigitalZoom) setDigitalZoom;
  decltype(&KVX_DoSnapShot) doSnapShot;
};

Exports kvx;
int gate[2] = {-1, -1};  // the host writes, the gated read waits
int busy[2] = {-1, -1};  // the gated read writes when it starts waiting
bool openGateAtExit = false;
int baselineThreads = 0;
std::atomic<int> processCalls{0};

int Fail(const char* what) {
  std::fprintf(stderr, "lifetime-host: FAIL, %s\n", what);
  return 1;
}

int Count(const char* folder) {
  DIR* d = opendir(folder);
  if (d == nullptr) return -1;
  int n = 0;
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n - (std::strcmp(folder, "/proc/self/fd") == 0 ? 1 : 0);  // the listing's own
}
int Threads() { return Count("/proc/self/task"); }
int Descriptors() { return Count("/proc/self/fd"); }

// The ids of the process's threads.
std::set<long> Tasks() {
  std::set<long> ids;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') ids.insert(std::strtol(e->d_name, nullptr, 10));
    }
    closedir(d);
  }
  return ids;
}

std::string ThreadName(long id) {
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/self/task/%ld/comm", id);
  char name[32] = {};
  if (FILE* f = std::fopen(path, "r")) {
    if (std::fgets(name, sizeof(name), f) == nullptr) name[0] = '\0';
    std::fclose(f);
  }
  name[std::strcspn(name, "\n")] = '\0';
  return name;
}

// Whether the virtual camera's shared memory is there (it goes when the camera closes).
bool CameraOpen() {
  const std::string prefix = std::string(std::getenv("PELLUCAM_NAMESPACE")) + "PellucamCamera";
  bool found = false;
  if (DIR* d = opendir("/dev/shm")) {
    while (dirent* e = readdir(d))
      found = found || std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0;
    closedir(d);
  }
  return found;
}

// Waits at most `ms` for every thread of `ids` to have ended.
bool AllEnd(const std::set<long>& ids, int ms) {
  for (int waited = 0; waited <= ms; waited += 10) {
    const std::set<long> now = Tasks();
    if (std::none_of(ids.begin(), ids.end(), [&](long id) { return now.count(id) != 0; })) return true;
    usleep(10 * 1000);
  }
  return false;
}

// Waits at most `ms` for the process to be down to `threads` threads (and `fds` descriptors
// unless -1).
bool SettlesTo(int threads, int fds, int ms) {
  for (int waited = 0; waited <= ms; waited += 10) {
    if (Threads() <= threads && (fds < 0 || Descriptors() <= fds)) return true;
    usleep(10 * 1000);
  }
  return false;
}

bool Load(const char* module, void** handle) {
  *handle = dlopen(module, RTLD_NOW | RTLD_LOCAL);
  if (*handle == nullptr) {
    std::fprintf(stderr, "lifetime-host: cannot load %s: %s\n", module, dlerror());
    return false;
  }
  auto find = [&](auto& entry, const char* name) {
    *reinterpret_cast<void**>(&entry) = dlsym(*handle, name);
    return entry != nullptr;
  };
  return find(kvx.initialize, "KVX_Initialize") && find(kvx.release, "KVX_Release") &&
         find(kvx.selectSource, "KVX_SelectSource") && find(kvx.run, "KVX_Run") &&
         find(kvx.stop, "KVX_Stop") && find(kvx.selectEffect, "KVX_SelectEffect") &&
         find(kvx.enableEffect, "KVX_EnableEffect") && find(kvx.setEnhance, "KVX_SetEnhance") &&
         find(kvx.setDigitalZoom, "KVX_SetDigitalZoom") && find(kvx.doSnapShot, "KVX_DoSnapShot");
}

// The host's effect, in memory the host unmaps once KVX_Release returned: a call after that
// faults.
int32_t KVX_EFFECT_CALL Slot(EffectObject*) { return 0; }
int32_t KVX_EFFECT_CALL Negotiate(EffectObject*, EffectFormatRequest*) { return 0; }
void KVX_EFFECT_CALL Reserved(EffectObject*) {}
int32_t KVX_EFFECT_CALL Process(EffectObject* self, int32_t, int32_t*, EffectFrameSet*) {
  ++processCalls;
  return **reinterpret_cast<int32_t**>(reinterpret_cast<char*>(self) + sizeof(void*)) != 0;  // reads its page
}
const EffectObjectVtbl kTable = {Reserved,  Reserved, Slot,    Reserved, Reserved, Slot,
                                 Negotiate, Slot,     Process, Reserved, Slot};

struct HostEffect {
  void* page = nullptr;
  size_t bytes = 0;
  EffectObject* object = nullptr;
  bool Make() {
    bytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    page = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return false;
    auto* words = static_cast<const void**>(page);
    words[0] = &kTable;  // the object: its table, then a pointer into its page
    words[1] = &words[2];
    *reinterpret_cast<int32_t*>(&words[2]) = 1;
    object = static_cast<EffectObject*>(page);
    return true;
  }
  void Free() { munmap(page, bytes); }
};

SourceDescriptor Path(const char* utf8) {
  SourceDescriptor d;
  std::memset(&d, 0, sizeof(d));
  KvxDescriptorFromUtf8Path(&d, utf8);
  return d;
}

bool Run(const char* utf8Path, int32_t kind) {
  const SourceDescriptor d = Path(utf8Path);
  return kvx.selectSource(&kind, &d) == 0 && kvx.run() == 0;
}

// The built-in test-pattern camera.
bool RunCamera() {
  SourceDescriptor camera;
  std::memset(&camera, 0, sizeof(camera));
  const char* name = "nimbrel:test-pattern";
  for (size_t i = 0; name[i] != '\0'; ++i) reinterpret_cast<KvxChar16*>(camera.deviceArea)[i] = name[i];
  const int32_t kind = kSourceCaptureDevice;
  return kvx.selectSource(&kind, &camera) == 0 && kvx.run() == 0;
}

// One engine with frames of the test-pattern camera, so that libraries have made what they
// keep for the process before anything is counted.
bool WarmUp(const uintptr_t* window) {
  if (kvx.initialize(window) != 0) return false;
  const bool ran = RunCamera();
  usleep(200 * 1000);
  kvx.release();
  return ran;
}

// The engine with the host's effect and brightness, its worker held in a read with a redraw
// queued behind; then KVX_Release, which gives up on it.
bool HoldAndRelease(const uintptr_t* window, HostEffect& effect) {
  if (kvx.initialize(window) != 0 || !effect.Make()) return false;
  EffectObject* chosen = effect.object;
  const int32_t use = 1, brightness = 80, contrast = 60;
  if (kvx.selectEffect(&chosen, &use) != 0 || kvx.enableEffect(1) != 0) return false;
  if (kvx.setEnhance(&brightness, &contrast, 0, 0) != 0) return false;
  if (!Run("gate", kSourceMediaFile)) return false;
  pollfd started{busy[0], POLLIN, 0};
  if (poll(&started, 1, 10000) != 1) return false;
  const ZoomRect zoom = {40, 30, 280, 210};
  if (kvx.setDigitalZoom(&zoom) != 0) return false;
  if (kvx.release() != 0) return false;
  effect.Free();
  return true;
}

void OpenGate() {
  const char byte = 'g';
  (void)!write(gate[1], &byte, 1);
}

// After every static object of the process and the library is gone.
__attribute__((destructor)) void AtTheVeryEnd() {
  if (!openGateAtExit) return;
  const int calls = processCalls.load();
  OpenGate();
  if (!SettlesTo(baselineThreads, -1, 20000)) {
    std::fprintf(stderr, "lifetime-host: FAIL, the worker did not end while the process exited\n");
    _exit(4);
  }
  if (processCalls.load() != calls) _exit(5);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lifetime-host MODULE exit|again|unload\n");
    return 2;
  }
  const std::string scenario = argv[2];
  if (pipe(gate) != 0 || pipe(busy) != 0) return Fail("no pipes");
  const std::string ns = "lifetime" + std::to_string(getpid()) + ".";
  setenv("PELLUCAM_NAMESPACE", ns.c_str(), 1);
  setenv("NIMBREL_TEST_PATTERN", "1", 1);
  setenv("PELLUCAM_PIPEWIRE", "0", 1);
  setenv("KVX_LIFETIME_GATE_FD", std::to_string(gate[0]).c_str(), 1);
  setenv("KVX_LIFETIME_BUSY_FD", std::to_string(busy[1]).c_str(), 1);
  void* library = nullptr;
  if (!Load(argv[1], &library)) return 1;
  const uintptr_t window = 0x5150;
  if (!WarmUp(&window)) return Fail("the warm-up engine did not play");
  baselineThreads = Threads();
  const std::set<long> baselineTasks = Tasks();
  const int baselineFds = Descriptors();

  HostEffect effect;
  if (!HoldAndRelease(&window, effect)) return Fail("could not hold the worker and release");
  const int callsAtRelease = processCalls.load();

  if (scenario == "exit") {
    openGateAtExit = true;
    return 0;
  }
  if (scenario == "unload") {
    dlclose(library);
    OpenGate();
    if (!SettlesTo(baselineThreads, -1, 20000)) return Fail("the worker did not end after the unload");
  } else if (scenario == "again") {
    // The old worker: the threads beyond the baseline but the camera's clock, which goes on for
    // the fresh engine.
    std::set<long> old = Tasks();
    for (long id : baselineTasks) old.erase(id);
    std::erase_if(old, [](long id) { return ThreadName(id) == "pellucam-clock"; });
    if (old.empty()) return Fail("no thread of the old engine runs");
    if (kvx.initialize(&window) != 0) return Fail("KVX_Initialize after the give-up");
    if (!RunCamera()) return Fail("the fresh engine does not play");
    OpenGate();
    if (!AllEnd(old, 20000)) return Fail("the old worker did not end");
    if (!CameraOpen()) return Fail("the old worker closed the camera of the fresh engine");
    if (kvx.run() != 0 || kvx.stop() != 0) return Fail("the fresh engine after the old worker ended");
    if (kvx.release() != 0) return Fail("KVX_Release");
    if (CameraOpen()) return Fail("the camera stays open after the last engine");
    if (!SettlesTo(baselineThreads, baselineFds, 20000)) {
      std::fprintf(stderr, "lifetime-host: threads %d (before %d), descriptors %d (before %d)\n", Threads(),
                   baselineThreads, Descriptors(), baselineFds);
      return Fail("what the engines held was not all given back");
    }
  } else {
    return Fail("unknown scenario");
  }
  if (processCalls.load() != callsAtRelease) return Fail("the host's effect was called after KVX_Release");
  std::fprintf(stderr, "lifetime-host: %s passed\n", scenario.c_str());
  return 0;
}

// The whole pipeline as a host runs it: a media clip played into the virtual camera with a
// camera client reading, next to FFmpeg doing a job of the same kind on the same clip in the
// same window. Prints the CPU per frame of both and their ratio, and the allocations per frame
// on the engine's worker thread.
//   pipeline_host --clip FILE --size WxH --stages tone|all [--seconds N] [--client PATH]
// tone: brightness and contrast only. all: the host's effect (a mirror), the digital zoom, the
// face focus, the automatic enhancement and brightness and contrast.
// The baseline is `ffmpeg -re -i FILE -vf eq,scale,format=bgr0 -f rawvideo /dev/null`, started
// with the window and measured by its own resource usage; the client is pellucam-view asking the
// camera for --size, so that the engine composes frames of that size.
//
// Allocations are counted by this program's own malloc family (it interposes malloc, calloc,
// realloc, free and the aligned forms over glibc's, which it calls), per thread; the worker is
// the busiest of the threads KVX_Initialize starts. PIPELINE_TRACE_ALLOCATIONS=N prints the call
// stacks of the worker's first N allocations in the window to stderr.
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <libyuv.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/KvxApi.h"
#include "compositing/EffectObject.h"
#include "platform/Utf16.h"

// ---- the allocation counter ----

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<pid_t> g_countedThread{0};
std::atomic<uint64_t> g_countedAllocations{0};
std::atomic<int> g_tracesLeft{0};  // PIPELINE_TRACE_ALLOCATIONS=N: the call stacks of the first N
thread_local pid_t t_tid = 0;
thread_local bool t_tracing = false;

inline void Count() {
  if (t_tid == 0) t_tid = static_cast<pid_t>(syscall(SYS_gettid));
  if (t_tid != g_countedThread.load(std::memory_order_relaxed)) return;
  g_countedAllocations.fetch_add(1, std::memory_order_relaxed);
  if (!t_tracing && g_tracesLeft.load(std::memory_order_relaxed) > 0 && g_tracesLeft.fetch_sub(1) > 0) {
    t_tracing = true;  // backtrace itself may allocate the first time
    void* frames[12];
    const int n = backtrace(frames, 12);
    backtrace_symbols_fd(frames + 1, n - 1, 2);
    const char line[] = "--\n";
    (void)!write(2, line, sizeof line - 1);
    t_tracing = false;
  }
}

}  // namespace

extern "C" {
void* malloc(size_t n) {
  Count();
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  Count();
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  Count();
  return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
void* memalign(size_t alignment, size_t n) {
  Count();
  return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
  Count();
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
  Count();
  void* p = __libc_memalign(alignment, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}

namespace {

// ---- the host's effect: a mirror, as a host would write one ----

class MirrorEffect : public EffectObject {
 public:
  virtual ~MirrorEffect() = default;
  int32_t Process(int32_t, int32_t*, EffectFrameSet* set) override {
    if (set == nullptr || set->inputImage == nullptr || set->outputList == nullptr ||
        set->outputList[0] == nullptr)
      return 0;
    const PixelHeader* src = set->inputImage->pixelHeader;
    const PixelHeader* dst = set->outputList[0]->pixelHeader;
    if (src == nullptr || dst == nullptr || src->pixels == nullptr || dst->pixels == nullptr) return 0;
    const int width = std::min(src->width, dst->width);
    const int height = std::min(std::abs(src->height), std::abs(dst->height));
    if (width <= 0 || height <= 0 || src->bytesPerPixel != 4 || dst->bytesPerPixel != 4) return 0;
    libyuv::ARGBMirror(src->pixels, src->stride, dst->pixels, dst->stride, width, height);
    return 1;
  }
};

// ---- threads and processes ----

double SelfCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-3;
}

std::set<pid_t> Threads() {
  std::set<pid_t> tids;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') tids.insert(static_cast<pid_t>(std::atol(e->d_name)));
    closedir(d);
  }
  return tids;
}

// utime + stime of one of this process's threads, in clock ticks.
long ThreadTicks(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return -1;
  char buffer[1024] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  buffer[n] = '\0';
  const char* p = std::strrchr(buffer, ')');  // the name may hold spaces; fields follow it
  if (p == nullptr) return -1;
  long utime = 0, stime = 0;
  // Fields 3.. after the name: state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime
  // stime
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime) != 2)
    return -1;
  return utime + stime;
}

pid_t Spawn(const std::vector<std::string>& args, const char* stderrPath) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  const int err = stderrPath != nullptr ? open(stderrPath, O_WRONLY | O_CREAT | O_TRUNC, 0644) : null;
  dup2(err, 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Waits for `pid` and returns its CPU time in ms (negative when it failed).
double Reap(pid_t pid, int* status) {
  rusage u{};
  if (wait4(pid, status, 0, &u) != pid) return -1;
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-3;
}

// The number of the last "frame=" FFmpeg's progress line reported.
long FramesFromLog(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return -1;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  const size_t at = text.rfind("frame=");
  return at == std::string::npos ? -1 : std::atol(text.c_str() + at + 6);
}

int Usage() {
  std::fprintf(
      stderr,
      "usage: pipeline_host --clip FILE --size WxH --stages tone|all [--seconds N] [--client PATH]\n");
  return 2;
}

struct HostArgs {
  std::string clip, stages, client = "pellucam-view";
  int width = 0, height = 0, seconds = 20;
};

bool ParseArgs(int argc, char** argv, HostArgs* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    if (a == "--clip")
      o->clip = argv[++i];
    else if (a == "--stages")
      o->stages = argv[++i];
    else if (a == "--client")
      o->client = argv[++i];
    else if (a == "--seconds")
      o->seconds = std::atoi(argv[++i]);
    else if (a == "--size") {
      if (std::sscanf(argv[++i], "%dx%d", &o->width, &o->height) != 2) return false;
    } else {
      return false;
    }
  }
  return !o->clip.empty() && o->width > 0 && (o->stages == "tone" || o->stages == "all") && o->seconds > 0;
}

// Starts the engine; false when it did not start. `engineThreads`: the threads it started.
bool StartEngine(std::set<pid_t>* engineThreads) {
  const std::set<pid_t> before = Threads();
  uintptr_t window = 0;
  if (KVX_Initialize(&window) < 0) return false;
  for (pid_t t : Threads())
    if (before.count(t) == 0) engineThreads->insert(t);
  return true;
}

// Selects the clip and turns on the stages; 0, or the exit status (the engine released when
// the clip did not open).
int PlayClip(const HostArgs& o, MirrorEffect* mirror) {
  SourceDescriptor source{};
  std::u16string path;
  if (!Utf8ToUtf16(o.clip, path) || path.size() + 1 > kSourcePathCapacity) return Usage();
  std::memcpy(source.path, path.c_str(), (path.size() + 1) * sizeof(char16_t));
  const int32_t kind = kSourceMediaFile;
  if (KVX_SelectSource(&kind, &source) < 0) {
    std::fprintf(stderr, "pipeline_host: the clip did not open\n");
    KVX_Release();
    return 1;
  }
  const int32_t brightness = 60, contrast = 56;
  KVX_SetEnhance(&brightness, &contrast, 0, 0);
  if (o.stages == "all") {
    EffectObject* effect = mirror;
    const int32_t use = 1;
    KVX_SelectEffect(&effect, &use);
    KVX_EnableEffect(1);
    const ZoomRect zoom{40, 30, 280, 210};
    KVX_SetDigitalZoom(&zoom);
    KVX_EnableAutoEnhance(1);
    KVX_EnableFaceTracking(1);
  }
  return 0;
}

// The worker: of the threads the engine started, the one that has run most since.
pid_t BusiestThread(const std::set<pid_t>& engineThreads) {
  pid_t worker = 0;
  long most = -1;
  for (pid_t t : engineThreads) {
    const long ticks = ThreadTicks(t);
    if (ticks > most) {
      most = ticks;
      worker = t;
    }
  }
  return worker;
}

// What the measured window took: this process's CPU and the worker's allocations, in ms and
// counts, and the clip's positions at its ends.
struct Window {
  double cpu = 0, wall = 0;
  uint64_t allocations = 0;
  int32_t startPosition = 0, endPosition = 0;
  double fps = 0;
};

Window Measure(int seconds, pid_t worker) {
  Window w;
  if (const char* traces = std::getenv("PIPELINE_TRACE_ALLOCATIONS")) g_tracesLeft.store(std::atoi(traces));
  g_countedThread.store(worker);
  int32_t duration = 0;
  KVX_GetPlayTime(&w.startPosition, &duration);
  const uint64_t startAllocations = g_countedAllocations.load();
  const double startCpu = SelfCpuMs();
  const auto startWall = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  w.cpu = SelfCpuMs() - startCpu;
  w.wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - startWall).count();
  w.allocations = g_countedAllocations.load() - startAllocations;
  KVX_GetPlayTime(&w.endPosition, &duration);
  w.fps = KVX_GetSrcFps();
  g_countedThread.store(0);
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  HostArgs o;
  if (!ParseArgs(argc, argv, &o)) return Usage();

  std::set<pid_t> engineThreads;
  if (!StartEngine(&engineThreads)) {
    std::fprintf(stderr, "pipeline_host: the engine did not start\n");
    return 1;
  }

  // The client first, so that the output takes its size (the poll runs every 500 ms) before the
  // clip plays: a change of output size under a playing clip is not what is measured here.
  const std::string size = std::to_string(o.width) + "x" + std::to_string(o.height);
  const pid_t viewer = Spawn({o.client, "--size", size, "--timeout", "10000"}, nullptr);
  for (int i = 0; i < 100 && KVX_GetAppConnNum() < 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));

  MirrorEffect mirror;
  if (const int failed = PlayClip(o, &mirror); failed != 0) return failed;
  KVX_Run();
  // Warm-up: the client joins, the output takes its size, the first frames settle.
  std::this_thread::sleep_for(std::chrono::seconds(2));

  const std::string ffmpegLog = "/tmp/pipeline_host_ffmpeg_" + std::to_string(getpid()) + ".log";
  const pid_t ffmpeg =
      Spawn({"ffmpeg", "-nostdin", "-hide_banner", "-re", "-i", o.clip, "-t", std::to_string(o.seconds),
             "-vf", "eq,scale,format=bgr0", "-f", "rawvideo", "-y", "/dev/null"},
            ffmpegLog.c_str());
  const Window w = Measure(o.seconds, BusiestThread(engineThreads));

  int status = 0;
  const double ffmpegCpu = Reap(ffmpeg, &status);
  const long ffmpegFrames = FramesFromLog(ffmpegLog.c_str());
  std::remove(ffmpegLog.c_str());
  if (o.stages == "all") {
    EffectObject* none = nullptr;
    const int32_t use = 0;
    KVX_SelectEffect(&none, &use);
  }
  KVX_Release();
  kill(viewer, SIGTERM);
  int viewerStatus = 0;
  const double viewerCpu = Reap(viewer, &viewerStatus);

  const double frames = (w.endPosition - w.startPosition) * w.fps / 1000.0;
  if (frames < 1 || ffmpegFrames < 1 || ffmpegCpu < 0) {
    std::fprintf(stderr, "pipeline_host: no frames measured (engine %.0f, ffmpeg %ld)\n", frames,
                 ffmpegFrames);
    return 1;
  }
  const double ours = w.cpu / frames, theirs = ffmpegCpu / ffmpegFrames;
  std::printf(
      "%s %s: engine %.0f frames in %.1f s, %.2f ms CPU a frame; ffmpeg %ld frames, %.2f ms CPU a frame; "
      "ratio %.2f; worker allocations %.2f a frame; client %.2f ms CPU a frame\n",
      size.c_str(), o.stages.c_str(), frames, w.wall / 1000.0, ours, ffmpegFrames, theirs, ours / theirs,
      w.allocations / frames, viewerCpu / frames);
  return 0;
}

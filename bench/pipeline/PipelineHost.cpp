// The whole pipeline as a host runs it: a media clip played into the virtual camera with a
// camera client reading, next to FFmpeg doing a job of the same kind on the same clip in the
// same window. Prints, for each of --runs windows and as their medians: the CPU per frame of
// this process (every thread: the worker, the decoder, the face detector, the camera's threads,
// each also on its own), of the client, and of FFmpeg, the ratios of ours and of ours with the
// client to FFmpeg's, this process's resident memory, and the allocations per frame on the
// engine's worker thread.
//   pipeline_host --clip FILE --size WxH --stages tone|all [--seconds N] [--runs N]
//                 [--client view|y4m|pipewire|none] [--viewer PATH]
// tone: brightness and contrast only. all: the host's effect (a mirror), the digital zoom, the
// face focus, the automatic enhancement and brightness and contrast.
// The baseline is `ffmpeg -re -i FILE -vf eq,scale,format=bgr0 -f rawvideo /dev/null`, started
// with the window and measured by its own resource usage. The client asks the camera for
// --size, so that the engine composes frames of that size: `view` is pellucam-view reading
// frames, `y4m` the same writing them as Y4M into a pipe (drained by a child process of this
// program, not counted), `pipewire` a GStreamer consumer of the camera's PipeWire node
// (gst-launch-1.0 pipewiresrc ! BGRx at --size ! fakesink; the node is the one the camera
// publishes under PELLUCAM_NAMESPACE, in the PipeWire session of the environment).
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
#include <map>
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

double Ms(const rusage& u) {
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-3;
}

double SelfCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return Ms(u);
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

std::string ReadSmallFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return std::string();
  char buffer[1024] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  return std::string(buffer, n);
}

// The CPU time one of this process's threads has run, in ms (schedstat's nanoseconds), or -1.
double ThreadCpuMs(pid_t tid) {
  const std::string text = ReadSmallFile("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  if (text.empty()) return -1;
  return std::strtod(text.c_str(), nullptr) * 1e-6;
}

std::string ThreadName(pid_t tid) {
  std::string name = ReadSmallFile("/proc/self/task/" + std::to_string(tid) + "/comm");
  while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
  return name;
}

// Each thread's CPU time so far, with its name.
struct ThreadSample {
  std::string name;
  double cpuMs;
};
std::map<pid_t, ThreadSample> SampleThreads() {
  std::map<pid_t, ThreadSample> sample;
  for (pid_t t : Threads()) sample[t] = ThreadSample{ThreadName(t), ThreadCpuMs(t)};
  return sample;
}

// Resident memory of this process, MiB.
double ResidentMiB() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  double kib = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::atof(line + 6);
  }
  std::fclose(f);
  return kib / 1024.0;
}

// Starts `args` with stdin /dev/null, stdout to `out` (or /dev/null) and stderr to `errPath`
// (or /dev/null).
pid_t Spawn(const std::vector<std::string>& args, int out, const char* errPath) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(out >= 0 ? out : null, 1);
  const int err = errPath != nullptr ? open(errPath, O_WRONLY | O_CREAT | O_TRUNC, 0644) : null;
  dup2(err, 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// A child that reads `fd` until its end, as a program reading a stream would.
pid_t Drain(int fd) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  static char buffer[1 << 16];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
  _exit(0);
}

// Waits for `pid` and returns its CPU time in ms (negative when it failed).
double Reap(pid_t pid) {
  rusage u{};
  int status = 0;
  if (wait4(pid, &status, 0, &u) != pid) return -1;
  return Ms(u);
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
  std::fprintf(stderr,
               "usage: pipeline_host --clip FILE --size WxH --stages tone|all [--seconds N] [--runs N]\n"
               "                     [--client view|y4m|pipewire|none] [--viewer PATH]\n");
  return 2;
}

struct HostArgs {
  std::string clip, stages, client = "view", viewer = "pellucam-view";
  int width = 0, height = 0, seconds = 20, runs = 1;
};

bool ParseArgs(int argc, char** argv, HostArgs* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const std::string v = argv[++i];
    if (a == "--clip") {
      o->clip = v;
    } else if (a == "--stages") {
      o->stages = v;
    } else if (a == "--client") {
      o->client = v;
    } else if (a == "--viewer") {
      o->viewer = v;
    } else if (a == "--seconds") {
      o->seconds = std::atoi(v.c_str());
    } else if (a == "--runs") {
      o->runs = std::atoi(v.c_str());
    } else if (a == "--size") {
      if (std::sscanf(v.c_str(), "%dx%d", &o->width, &o->height) != 2) return false;
    } else {
      return false;
    }
  }
  const bool clientKnown =
      o->client == "view" || o->client == "y4m" || o->client == "pipewire" || o->client == "none";
  return !o->clip.empty() && o->width > 0 && (o->stages == "tone" || o->stages == "all") && o->seconds > 0 &&
         o->runs > 0 && clientKnown;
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

// Selects the clip and turns on the stages; false (said) when the clip did not open.
bool PlayClip(const HostArgs& o, MirrorEffect* mirror) {
  SourceDescriptor source{};
  std::u16string path;
  if (!Utf8ToUtf16(o.clip, path) || path.size() + 1 > kSourcePathCapacity) return false;
  std::memcpy(source.path, path.c_str(), (path.size() + 1) * sizeof(char16_t));
  const int32_t kind = kSourceMediaFile;
  if (KVX_SelectSource(&kind, &source) < 0) {
    std::fprintf(stderr, "pipeline_host: the clip did not open\n");
    return false;
  }
  const int32_t brightness = 60, contrast = 56;
  (void)KVX_SetEnhance(&brightness, &contrast, 0, 0);
  if (o.stages == "all") {
    EffectObject* effect = mirror;
    const int32_t use = 1;
    (void)KVX_SelectEffect(&effect, &use);
    (void)KVX_EnableEffect(1);
    const ZoomRect zoom{40, 30, 280, 210};
    (void)KVX_SetDigitalZoom(&zoom);
    (void)KVX_EnableAutoEnhance(1);
    (void)KVX_EnableFaceTracking(1);
  }
  return true;
}

// The worker: of the threads the engine started, the one that has run most since.
pid_t BusiestThread(const std::set<pid_t>& engineThreads) {
  pid_t worker = 0;
  double most = -1;
  for (pid_t t : engineThreads) {
    const double cpu = ThreadCpuMs(t);
    if (cpu > most) {
      most = cpu;
      worker = t;
    }
  }
  return worker;
}

// The camera client of one run: the processes to reap and the one whose CPU counts.
struct Client {
  pid_t counted = 0;
  pid_t drain = 0;
};

Client StartClient(const HostArgs& o) {
  Client c;
  const std::string size = std::to_string(o.width) + "x" + std::to_string(o.height);
  if (o.client == "view") {
    c.counted = Spawn({o.viewer, "--size", size, "--timeout", "10000"}, -1, nullptr);
  } else if (o.client == "y4m") {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return c;
    c.counted = Spawn({o.viewer, "--size", size, "--timeout", "10000", "--y4m", "-"}, fds[1], nullptr);
    close(fds[1]);
    c.drain = Drain(fds[0]);
    close(fds[0]);
  } else if (o.client == "pipewire") {
    const char* ns = std::getenv("PELLUCAM_NAMESPACE");
    const std::string node =
        std::string("pellucam") + (ns != nullptr && *ns != '\0' ? std::string("-") + ns : "");
    const std::string caps =
        "video/x-raw,format=BGRx,width=" + std::to_string(o.width) + ",height=" + std::to_string(o.height);
    c.counted = Spawn({"gst-launch-1.0", "-q", "pipewiresrc", "target-object=" + node, "!", caps, "!",
                       "fakesink", "sync=false"},
                      -1, nullptr);
  }
  return c;
}

// What one measured window took.
struct Window {
  double cpu = 0, wall = 0, frames = 0;
  uint64_t allocations = 0;
  std::map<std::string, double> threads;  // CPU ms by thread kind
  double rssMiB = 0;
};

// The kind a thread counts as: the worker, or its own name (the decoder's, the detector's, the
// camera's), the threads of other names together.
std::string ThreadKind(pid_t tid, const std::string& name, pid_t worker) {
  if (tid == worker) return "worker";
  for (const char* known : {"utessary-decode", "ostrel-detect", "pellucam-pw", "pellucam-clock"}) {
    if (name == known) return known;
  }
  return "other";
}

Window Measure(int seconds, pid_t worker) {
  Window w;
  if (const char* traces = std::getenv("PIPELINE_TRACE_ALLOCATIONS")) g_tracesLeft.store(std::atoi(traces));
  g_countedThread.store(worker);
  int32_t startPosition = 0, endPosition = 0, duration = 0;
  KVX_GetPlayTime(&startPosition, &duration);
  const std::map<pid_t, ThreadSample> before = SampleThreads();
  const uint64_t startAllocations = g_countedAllocations.load();
  const double startCpu = SelfCpuMs();
  const auto startWall = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  w.cpu = SelfCpuMs() - startCpu;
  w.wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - startWall).count();
  w.allocations = g_countedAllocations.load() - startAllocations;
  for (const auto& [tid, now] : SampleThreads()) {
    const auto then = before.find(tid);
    const double since = now.cpuMs - (then != before.end() ? then->second.cpuMs : 0.0);
    w.threads[ThreadKind(tid, now.name, worker)] += since;
  }
  w.rssMiB = ResidentMiB();
  KVX_GetPlayTime(&endPosition, &duration);
  w.frames = (endPosition - startPosition) * KVX_GetSrcFps() / 1000.0;
  g_countedThread.store(0);
  return w;
}

// One run's figures, per frame.
struct RunFigures {
  double ours = 0, theirs = 0, client = 0, rss = 0, allocations = 0, frames = 0;
  std::map<std::string, double> threads;
};

// One window: the engine playing the clip to the client, FFmpeg beside it. False when nothing
// could be measured (said).
bool RunOnce(const HostArgs& o, RunFigures* f) {
  std::set<pid_t> engineThreads;
  if (!StartEngine(&engineThreads)) {
    std::fprintf(stderr, "pipeline_host: the engine did not start\n");
    return false;
  }
  // The client first, so that the output takes its size (the poll runs every 500 ms) before the
  // clip plays: a change of output size under a playing clip is not what is measured here.
  const Client client = StartClient(o);
  for (int i = 0; i < 100 && o.client != "none" && KVX_GetAppConnNum() < 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  MirrorEffect mirror;
  if (!PlayClip(o, &mirror)) {
    KVX_Release();
    return false;
  }
  (void)KVX_Run();
  // Warm-up: the output takes its size, the first frames settle, the detector finds the face.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const std::string ffmpegLog = "/tmp/pipeline_host_ffmpeg_" + std::to_string(getpid()) + ".log";
  const pid_t ffmpeg =
      Spawn({"ffmpeg", "-nostdin", "-hide_banner", "-re", "-i", o.clip, "-t", std::to_string(o.seconds),
             "-vf", "eq,scale,format=bgr0", "-f", "rawvideo", "-y", "/dev/null"},
            -1, ffmpegLog.c_str());
  const Window w = Measure(o.seconds, BusiestThread(engineThreads));
  const double ffmpegCpu = Reap(ffmpeg);
  const long ffmpegFrames = FramesFromLog(ffmpegLog.c_str());
  std::remove(ffmpegLog.c_str());
  if (o.stages == "all") {
    EffectObject* none = nullptr;
    const int32_t use = 0;
    (void)KVX_SelectEffect(&none, &use);
  }
  KVX_Release();
  double clientCpu = 0;
  if (client.counted > 0) {
    kill(client.counted, SIGTERM);
    clientCpu = Reap(client.counted);
  }
  if (client.drain > 0) (void)Reap(client.drain);
  if (w.frames < 1 || ffmpegFrames < 1 || ffmpegCpu < 0) {
    std::fprintf(stderr, "pipeline_host: no frames measured (engine %.0f, ffmpeg %ld)\n", w.frames,
                 ffmpegFrames);
    return false;
  }
  f->frames = w.frames;
  f->ours = w.cpu / w.frames;
  f->theirs = ffmpegCpu / ffmpegFrames;
  f->client = clientCpu / w.frames;
  f->rss = w.rssMiB;
  f->allocations = w.allocations / w.frames;
  for (const auto& [kind, ms] : w.threads) f->threads[kind] = ms / w.frames;
  return true;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void Print(const char* label, const HostArgs& o, const RunFigures& f) {
  std::printf(
      "%s %dx%d %s client=%s: ours %.2f ms CPU a frame, ffmpeg %.2f, ratio %.2f; with the client %.2f "
      "(client %.2f), ratio %.2f; rss %.0f MiB; worker allocations %.2f a frame; threads:",
      label, o.width, o.height, o.stages.c_str(), o.client.c_str(), f.ours, f.theirs, f.ours / f.theirs,
      f.ours + f.client, f.client, (f.ours + f.client) / f.theirs, f.rss, f.allocations);
  for (const auto& [kind, ms] : f.threads) std::printf(" %s %.2f", kind.c_str(), ms);
  std::printf("\n");
}

// The medians of every figure over the runs.
RunFigures Medians(const std::vector<RunFigures>& runs) {
  auto of = [&](double RunFigures::*field) {
    std::vector<double> v;
    for (const RunFigures& r : runs) v.push_back(r.*field);
    return Median(v);
  };
  RunFigures m;
  m.ours = of(&RunFigures::ours);
  m.theirs = of(&RunFigures::theirs);
  m.client = of(&RunFigures::client);
  m.rss = of(&RunFigures::rss);
  m.allocations = of(&RunFigures::allocations);
  for (const auto& [kind, unused] : runs.front().threads) {
    std::vector<double> v;
    for (const RunFigures& r : runs) v.push_back(r.threads.count(kind) != 0 ? r.threads.at(kind) : 0.0);
    m.threads[kind] = Median(v);
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  HostArgs o;
  if (!ParseArgs(argc, argv, &o)) return Usage();
  signal(SIGPIPE, SIG_IGN);
  std::vector<RunFigures> runs;
  for (int r = 0; r < o.runs; ++r) {
    RunFigures f;
    if (!RunOnce(o, &f)) return 1;
    Print("run", o, f);
    runs.push_back(f);
  }
  if (o.runs > 1) Print("median", o, Medians(runs));
  return 0;
}

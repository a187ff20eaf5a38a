// Launch to the first frame at a reader: starts a program that plays a clip of one solid colour
// and times, from the start, the first frame of that colour a reader gets: from the virtual
// camera (kvxcam --media CLIP), or from the program's stdout (ffmpeg -i CLIP -f rawvideo -),
// the baseline in the same run. Prints the milliseconds of each of RUNS starts and their median.
//   launch_probe --clip CLIP --kvxcam PATH [--runs N]
// The clip's colour is read off its first decoded frame's centre as the camera shows it: mostly
// green (G > 150, R and B < 100), which the idle picture is not.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "components/pellucam/PellucamClient.h"

namespace {

double NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6;
}

bool Green(const uint8_t* bgrx) { return bgrx[1] > 150 && bgrx[0] < 100 && bgrx[2] < 100; }

// Starts `args` with stdout to `out` (or /dev/null) and stdin and stderr to /dev/null.
pid_t Start(const std::vector<std::string>& args, int out) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(out >= 0 ? out : null, 1);
  dup2(null, 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Asks the program to end, and ends it when it has not within a second.
void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

// The camera's first green frame after kvxcam starts, in ms; negative when none came in 10 s.
double KvxcamLaunch(const std::string& kvxcam, const std::string& clip) {
  const double start = NowMs();
  const pid_t pid = Start({kvxcam, "--media", clip, "--seconds", "10"}, -1);
  double at = -1;
  std::unique_ptr<PellucamClient> camera;
  uint64_t last = 0;
  while (NowMs() - start < 10000 && at < 0) {
    if (!camera) {
      camera = PellucamClient::Open();
      if (!camera) {
        usleep(1000);
        continue;
      }
    }
    if (camera->WaitFrame(last, 100) != S_OK) {
      if (camera->CameraClosed()) camera.reset();
      continue;
    }
    struct Centre {
      bool green = false;
    } centre;
    PellucamFrameInfo info{};
    const HRESULT r = camera->ReadFrameWith(
        [](void* context, const uint8_t* pixels, const PellucamFrameInfo& got) {
          const uint8_t* p = pixels + static_cast<ptrdiff_t>(got.height / 2) * got.stride +
                             static_cast<ptrdiff_t>(got.width / 2) * 4;
          static_cast<Centre*>(context)->green = Green(p);
        },
        &centre, &info);
    if (r != S_OK) continue;
    last = info.frameNumber;
    if (centre.green) at = NowMs() - start;
  }
  camera.reset();
  Stop(pid);
  return at;
}

// ffmpeg's first whole frame on a pipe, in ms; negative when none came.
double FfmpegLaunch(const std::string& clip, int width, int height) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;  // the program keeps only its stdout
  const double start = NowMs();
  const pid_t pid = Start(
      {"ffmpeg", "-nostdin", "-v", "error", "-i", clip, "-f", "rawvideo", "-pix_fmt", "bgr0", "-"}, fds[1]);
  close(fds[1]);
  const size_t frame = static_cast<size_t>(width) * height * 4;
  std::vector<uint8_t> bytes(frame);
  size_t got = 0;
  while (got < frame) {
    const ssize_t n = read(fds[0], bytes.data() + got, frame - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  const double at = got == frame ? NowMs() - start : -1;
  close(fds[0]);
  Stop(pid);
  return at;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string clip, kvxcam;
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--clip") clip = argv[i + 1];
    if (a == "--kvxcam") kvxcam = argv[i + 1];
    if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  }
  if (clip.empty() || kvxcam.empty()) {
    std::fprintf(stderr, "usage: launch_probe --clip CLIP --kvxcam PATH [--runs N]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  std::vector<double> ours, theirs;
  for (int k = 0; k < runs; ++k) {
    ours.push_back(KvxcamLaunch(kvxcam, clip));
    theirs.push_back(FfmpegLaunch(clip, 1920, 1080));
  }
  std::printf("launch to the first clip frame at a reader, ms:");
  for (double v : ours) std::printf(" %.0f", v);
  std::printf("; median %.0f; ffmpeg to a pipe:", Median(ours));
  for (double v : theirs) std::printf(" %.0f", v);
  std::printf("; median %.0f; ratio %.2f\n", Median(theirs), Median(ours) / Median(theirs));
  return 0;
}

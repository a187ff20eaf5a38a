/*
 * Runs the kvxcam program as a child process for the tests, with its standard output and error
 * caught through pipes. RunKvxCam waits for the child to end and returns its status and output,
 * while a KvxCamProcess keeps it running and, when serving, learns the address, port and token
 * from its first line. Both go through Spawn, and both give the child a fresh namespace unless the
 * caller names one. Waits for the child have a time limit, after which it is killed, and a status
 * of -1 stands for every end other than a normal exit.
 */
#include "tests/kvxcam/KvxCamProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

// The returned pointers lead into `storage`, so the caller must keep it alive and unchanged until
// the child has been started.
std::vector<char*> Environment(const std::map<std::string, std::string>& extra,
                               std::vector<std::string>* storage) {
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    // The two named variables are never inherited, so settings in the tester's own shell do not
    // reach the child; `extra` can still set them.
    if (extra.count(name) == 0 && name != "PELLUCAM_NAMESPACE" && name != "NIMBREL_TEST_PATTERN")
      storage->push_back(entry);
  }
  for (const auto& [name, value] : extra) storage->push_back(name + "=" + value);
  std::vector<char*> env;
  // Pointers are taken only once all strings are in place, since a growing vector may move them.
  for (std::string& s : *storage) env.push_back(s.data());
  env.push_back(nullptr);
  return env;
}

pid_t Spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, int* out,
            int* err) {
  int outPipe[2];
  int errPipe[2];
  // Close-on-exec keeps the pipe ends themselves out of the child. The copies made by dup2 at 1
  // and 2 do not carry the flag and stay open.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  std::vector<std::string> all = {KVXCAM_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> storage;
  std::vector<char*> envp = Environment(env, &storage);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends, or reading would never come to an end after the child
  // exits.
  close(outPipe[1]);
  close(errPipe[1]);
  *out = outPipe[0];
  *err = errPipe[0];
  return pid;
}

// Reads what is there without waiting.
void Drain(int fd, std::string* into) {
  if (fd < 0) return;
  char chunk[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // A closed pipe also makes poll return 1; the read then gives 0 and ends the loop.
    if (poll(&p, 1, 0) != 1) return;
    const ssize_t n = read(fd, chunk, sizeof(chunk));
    if (n <= 0) return;
    into->append(chunk, static_cast<size_t>(n));
  }
}

int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      // The killed child is still waited for, so that no zombie is left.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string FreshNamespace() {
  static std::atomic<int> counter{0};
  // The process id separates test programs running at once, the counter the calls within one:
  // process 123 gets kvxcamtest123x1, then kvxcamtest123x2.
  return "kvxcamtest" + std::to_string(getpid()) + "x" + std::to_string(++counter);
}

RunResult RunKvxCam(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                    std::chrono::milliseconds limit) {
  std::map<std::string, std::string> all = env;
  if (all.count("PELLUCAM_NAMESPACE") == 0) all["PELLUCAM_NAMESPACE"] = FreshNamespace();
  RunResult result;
  int out = -1;
  int err = -1;
  const pid_t pid = Spawn(args, all, &out, &err);
  if (pid < 0) return result;
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  bool exited = false;
  while (!exited) {
    // The pipes are emptied on every round, because a child that filled one would block in its
    // write and never exit.
    Drain(out, &result.out);
    Drain(err, &result.err);
    exited = waitpid(pid, &status, WNOHANG) == pid;
    if (!exited && std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Picks up what the child wrote between the last round and its end.
  Drain(out, &result.out);
  Drain(err, &result.err);
  close(out);
  close(err);
  result.status = exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

KvxCamProcess::KvxCamProcess(const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env, bool serve) {
  std::vector<std::string> all = args;
  if (serve) {
    all.push_back("--serve");
    // Port 0 leaves the choice to the system, and the first line printed tells which port it
    // became.
    if (std::find(args.begin(), args.end(), "--port") == args.end()) all.insert(all.end(), {"--port", "0"});
  }
  std::map<std::string, std::string> environment = env;
  if (environment.count("PELLUCAM_NAMESPACE") == 0) environment["PELLUCAM_NAMESPACE"] = FreshNamespace();
  pid_ = Spawn(all, environment, &out_, &err_);
  if (pid_ > 0 && serve) ReadFirstLine();
}

void KvxCamProcess::ReadFirstLine() {
  std::string line;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd p{out_, POLLIN, 0};
    // The wait is cut into 100 ms steps so that the 15 second limit is checked even when nothing
    // comes.
    if (poll(&p, 1, 100) != 1) continue;
    char c = 0;
    // One byte at a time, so that nothing after the line break is taken out of the pipe.
    if (read(out_, &c, 1) != 1) break;
    line += c;
  }
  // Without a whole line the address, port and token keep their initial values.
  if (line.empty() || line.back() != '\n') return;
  line.pop_back();
  url_ = line;
  // For a line ending in :8640/?token=ab, the last colon and the slash after it enclose 8640, and
  // the token is everything after the 6 characters of "token=".
  const size_t colon = url_.rfind(':');
  const size_t slash = url_.find('/', colon);
  if (colon == std::string::npos || slash == std::string::npos) return;
  port_ = std::atoi(url_.substr(colon + 1, slash - colon - 1).c_str());
  const size_t token = url_.find("token=");
  if (token != std::string::npos) token_ = url_.substr(token + 6);
}

std::string KvxCamProcess::Errors() {
  // Adds to what earlier calls read, so the result is all the error output so far and not just the
  // new part.
  Drain(err_, &errors_);
  return errors_;
}

int KvxCamProcess::Interrupt(int signal) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  const int status = WaitExit(pid_, std::chrono::seconds(10));
  // The child has been waited for and its id may be given to another process, so it is forgotten
  // here; the destructor and a second Interrupt then send no signal.
  pid_ = -1;
  return status;
}

KvxCamProcess::~KvxCamProcess() {
  if (pid_ > 0) {
    // Asks the child to end first; WaitExit kills it if it is still there after 10 seconds, so no
    // child outlives its object.
    kill(pid_, SIGTERM);
    WaitExit(pid_, std::chrono::seconds(10));
  }
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

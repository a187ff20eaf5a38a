// Forked helpers for the cross-process tests: a child that runs a function and exits with
// its result, pipes with bounded reads, and a shared-name namespace of the test's own.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

// Gives the calling process names of its own, so that tests running in parallel never meet,
// and no PipeWire node (a desktop's daemon would otherwise show the test cameras; the PipeWire
// tests start a session of their own).
inline void UseOwnNamespace() {
  static int counter = 0;
  const std::string prefix = "kvxtest_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_";
  setenv("PELLUCAM_NAMESPACE", prefix.c_str(), 1);
  setenv("PELLUCAM_PIPEWIRE", "0", 1);
}

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() {
    if (pipe(fds) != 0) fds[0] = fds[1] = -1;
  }
  ~Pipe() {
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  bool Send(char c) { return write(fds[1], &c, 1) == 1; }
  // The next byte, or '\0' when none came within `ms`.
  char Receive(int ms) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return '\0';
    char c = '\0';
    return read(fds[0], &c, 1) == 1 ? c : '\0';
  }
};

// Runs `body` in a child process, which exits with its result and never returns here.
inline pid_t ForkChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

// The child's exit code, or -1 when it did not exit normally.
inline int WaitChild(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

inline void KillChild(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

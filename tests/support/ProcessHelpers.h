// Helpers for the cross-process tests (POSIX): a child that runs a function and exits with its
// result, pipes with bounded reads, programs started with their outputs on pipes, command
// lines run for their output, and a shared-name namespace of the test's own.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/OwnNamespace.h"

extern char** environ;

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

// Output of a shell command line, and its exit status (-1 when it did not exit normally).
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, n);
  const int raw = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// Starts `argv` (found on PATH, in this process's environment) with each descriptor of
// `piped` (its number in the child) writing into a pipe whose read end is returned in
// `reads`, in the same order; stdin from /dev/null and stdout and stderr, unless piped, to
// `rest` (appended). In a process group of its own when `ownGroup`, so that it and all it
// starts can be ended together. The pid, or -1.
inline pid_t SpawnPiped(const std::vector<std::string>& argv, const std::vector<int>& piped,
                        std::vector<int>* reads, const std::string& rest = "/dev/null",
                        bool ownGroup = false) {
  std::vector<int> writes;
  reads->clear();
  for (size_t i = 0; i < piped.size(); ++i) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    reads->push_back(fds[0]);
    writes.push_back(fds[1]);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The read ends are closed first: one may be the very number a write end becomes.
  for (int fd : *reads) posix_spawn_file_actions_addclose(&actions, fd);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  for (int fd : {1, 2})
    posix_spawn_file_actions_addopen(&actions, fd, rest.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  for (size_t i = 0; i < piped.size(); ++i) posix_spawn_file_actions_adddup2(&actions, writes[i], piped[i]);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (ownGroup) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int r = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  for (int fd : writes) close(fd);
  return r == 0 ? pid : -1;
}

// kvxcam run as a person runs it, in a process of its own with a camera namespace of the
// test's: its exit status and what it wrote, or, for --serve, the address it printed first and
// an HTTP client for it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct RunResult {
  int status = -1;  // the exit status, -1 when it did not exit by itself in time
  std::string out;
  std::string err;
};

// A camera namespace no other test run uses.
std::string FreshNamespace();

// Runs kvxcam to its end (at most `limit`), with `env` added to the environment.
RunResult RunKvxCam(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                    std::chrono::milliseconds limit = std::chrono::seconds(20));

class KvxCamProcess {
 public:
  // Starts kvxcam with `args` (--serve is added when `serve`, with --port 0 unless `args` name a port).
  KvxCamProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                bool serve = true);
  ~KvxCamProcess();  // SIGTERM, then SIGKILL after a few seconds

  // The printed address, once the first line came (empty when it did not within the limit).
  const std::string& url() const { return url_; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  pid_t pid() const { return pid_; }
  // Ends the program with `signal` (SIGINT, SIGTERM, SIGHUP) and returns its exit status (-1
  // when it had to be killed or ended by the signal itself).
  int Interrupt(int signal = 2);
  // What it wrote to stderr so far.
  std::string Errors();

 private:
  void ReadFirstLine();
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string url_;
  std::string token_;
  int port_ = 0;
  std::string errors_;
};

// A program the tests start with pipes on its standard input and output (the camera's
// producer, regsvr32), stopped by its own handle. Every wait is bounded.
// Threads: the test's.
#pragma once

#include <string>

#include "tools/pellucam-filter/DirectShowHeaders.h"

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // closes its input and waits for it a while, then ends it
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Start(const std::wstring& commandLine);
  // The next line it writes, without its end; empty when none came within `ms`.
  std::string ReadLine(DWORD ms);
  bool WriteLine(const std::string& line);
  // Closes its input and waits at most `ms` for it to end; its exit code, or -1.
  int Finish(DWORD ms);
  // Ends it at once, as a crash would.
  void Kill();

 private:
  PROCESS_INFORMATION process_{};
  HANDLE input_ = nullptr;   // our end of its standard input
  HANDLE output_ = nullptr;  // our end of its standard output
  std::string pending_;
};

// Runs a program to its end (at most `ms`); its exit code, or -1.
int RunProgram(const std::wstring& commandLine, DWORD ms);

#include "tools/kvxcam/Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

// setvbuf has to come before anything is written to stdout, so the console is built first.
Console::Console(bool statusLine) : statusLine_(statusLine) { std::setvbuf(stdout, nullptr, _IOLBF, 0); }

// mutex_ must be held. The sequence returns to the first column and erases to the line's end.
void Console::ClearStatusLocked() {
  if (!statusShown_) return;
  std::fputs("\r\033[K", stderr);
  statusShown_ = false;
}

void Console::Message(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearStatusLocked();
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

void Console::Warning(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearStatusLocked();
  // Pushes out earlier messages before the unbuffered stderr gets ahead of them.
  std::fflush(stdout);
  std::fprintf(stderr, "kvxcam: warning: %s\n", line.c_str());
}

void Console::Error(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearStatusLocked();
  std::fflush(stdout);
  std::fprintf(stderr, "kvxcam: %s\n", line.c_str());
}

void Console::Status(const std::string& line) {
  if (!statusLine_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
  statusShown_ = true;
}

void Console::EndStatus() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (statusShown_) std::fputc('\n', stderr);
  statusShown_ = false;
}

size_t Console::Columns() const {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

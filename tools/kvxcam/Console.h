// kvxcam's output: messages on stdout, warnings and errors on stderr, each a whole line written
// at once (stdout is line-buffered, so the order holds in a pipe), and on a terminal one status
// line kept at the bottom of stderr and redrawn in place. Messages clear the status line first
// and it comes back at the next refresh. Off a terminal there is no status line.
// Thread: any; one lock orders all output.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

class Console {
 public:
  // `statusLine`: keep a status line (normally: whether stderr is a terminal).
  explicit Console(bool statusLine);

  void Message(const std::string& line);  // stdout
  void Warning(const std::string& line);  // stderr, "kvxcam: warning: ..."
  void Error(const std::string& line);    // stderr, "kvxcam: ..."
  void Status(const std::string& line);   // replaces the status line (a terminal only)
  void EndStatus();                       // leaves the status line and moves below it

  bool HasStatusLine() const { return statusLine_; }
  // The terminal's width in columns (of stderr); 80 when it does not say.
  size_t Columns() const;

 private:
  void ClearStatusLocked();

  std::mutex mutex_;
  bool statusLine_;
  bool statusShown_ = false;
};

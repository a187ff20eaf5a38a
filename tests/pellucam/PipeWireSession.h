// A private PipeWire session for tests and benchmarks: a session bus (dbus-daemon), the
// pipewire daemon and the wireplumber session manager, under a runtime folder of its own, so
// that test runs on one machine never meet, nor meet a desktop's session. Started and stopped
// by pid. The calling process's environment points at the session while it lives
// (XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS), so PipeWire clients made here and the programs
// started from here reach it.
// Threads: one test thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class PipeWireSession {
 public:
  PipeWireSession();
  ~PipeWireSession();  // stops what runs and removes the folder
  PipeWireSession(const PipeWireSession&) = delete;
  PipeWireSession& operator=(const PipeWireSession&) = delete;

  // Makes the runtime folder and points this process's environment at it, with nothing
  // running there yet (a daemon that appears later). Start does it when it was not done.
  // Call it before any PipeWire client of this process starts: the environment must not
  // change under a client's thread.
  bool Prepare();
  // Starts the bus, the daemon and the session manager and waits (at most 10 s) until the
  // session manager is in charge. False, with the reason in error(), when it cannot.
  bool Start();
  // Adds what a browser needs to reach the camera through the camera portal: a virtual X
  // display (Xvfb; DISPLAY points at it), a GNOME-like desktop for xdg-desktop-portal (which
  // the bus starts on demand), and the portal's camera permission granted to programs
  // outside a sandbox. After Start. False, with the reason in error(), when it cannot.
  bool StartDesktop();
  // Starts the daemon and the session manager again (after StopDaemon), on the same bus.
  bool StartDaemon();
  // Stops the daemon and the session manager, as when the daemon restarts or crashes.
  void StopDaemon();
  void Stop();

  const std::string& runtimeDir() const { return runtimeDir_; }
  const std::string& error() const { return error_; }

  // Output of a command run in the session's environment, and its exit status.
  std::string Run(const std::string& command, int* status = nullptr) const;
  // True once a node named `name` is registered (within `ms`).
  bool WaitForNode(const std::string& name, int ms) const;
  // True once no node named `name` is registered (within `ms`).
  bool WaitForNoNode(const std::string& name, int ms) const;
  // True when a node named `name` is registered now, with every "key = value" of `props`.
  bool NodeHas(const std::string& name, const std::vector<std::string>& props) const;

 private:
  pid_t Spawn(const std::vector<std::string>& argv, const std::string& log);
  bool WaitForPath(const std::string& path, int ms);
  std::string NodeBlock(const std::string& name) const;

  std::string runtimeDir_;
  std::string error_;
  pid_t bus_ = -1;
  pid_t daemon_ = -1;
  pid_t manager_ = -1;
  pid_t display_ = -1;
  std::vector<std::pair<std::string, std::string>> savedEnv_;
};

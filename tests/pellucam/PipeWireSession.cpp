/*
 * Runs a throwaway PipeWire session from child processes whose sockets, logs and settings sit in
 * one temporary folder. Prepare makes the folder and redirects the environment, Start brings up
 * the bus and then calls StartDaemon, and each stage waits for a socket or a listing before the
 * next one depends on it. StopDaemon and StartDaemon can be repeated on the same bus, and Stop
 * undoes the session in reverse. The pids, the folder name and the saved environment are the
 * shared state. Node queries parse the text that pw-cli prints.
 */
#include "tests/pellucam/PipeWireSession.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/support/ProcessHelpers.h"

extern char** environ;

namespace {

// Prepare saves and unsets all of these but sets only some again. The PIPEWIRE_ and WIREPLUMBER_
// ones stay unset, so a value inherited from the desktop cannot lead clients or the session
// manager elsewhere.
const char* const kSessionVariables[] = {
    "XDG_RUNTIME_DIR",      "DBUS_SESSION_BUS_ADDRESS", "XDG_STATE_HOME",        "XDG_CONFIG_HOME",
    "PIPEWIRE_RUNTIME_DIR", "PIPEWIRE_REMOTE",          "WIREPLUMBER_CONFIG_DIR"};

// Ends a process we started: asked first, forced after 3 s.
void StopProcess(pid_t* pid) {
  // Also protects kill: a pid of -1 would signal every process this user may signal, and 0 the
  // whole process group.
  if (*pid <= 0) return;
  kill(*pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 300; ++i) {
    // With WNOHANG, waitpid gives 0 while the process still runs and its pid once it has been
    // reaped.
    if (waitpid(*pid, &status, WNOHANG) == *pid) {
      *pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(*pid, SIGKILL);
  waitpid(*pid, &status, 0);
  *pid = -1;
}

// Callback for nftw. remove deletes files and empty directories alike, and a nonzero result ends
// the walk.
int RemoveEntry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

}  // namespace

PipeWireSession::PipeWireSession() = default;

PipeWireSession::~PipeWireSession() { Stop(); }

// The log goes into the runtime folder, so Prepare must have run first.
pid_t PipeWireSession::Spawn(const std::vector<std::string>& argv, const std::string& log) {
  std::vector<int> none;
  const pid_t pid = SpawnPiped(argv, {}, &none, runtimeDir_ + "/" + log);
  if (pid < 0) error_ = "cannot start " + argv[0];
  return pid;
}

bool PipeWireSession::WaitForPath(const std::string& path, int ms) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (access(path.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  error_ = path + " did not appear";
  return false;
}

bool PipeWireSession::Prepare() {
  // A second call must not save the environment again, or the redirected values would replace the
  // caller's own and Stop would restore those.
  if (!runtimeDir_.empty()) return true;
  char folder[] = "/tmp/kvx_pipewire_XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    error_ = "cannot make a runtime folder";
    return false;
  }
  runtimeDir_ = folder;
  chmod(folder, 0700);
  for (const char* name : kSessionVariables) {
    const char* value = std::getenv(name);
    // The \x01 marks a variable that was not set, which keeps it apart from one set to an empty
    // string; Stop unsets the former and restores the latter.
    savedEnv_.emplace_back(name, value != nullptr ? value : std::string("\x01"));
    unsetenv(name);
  }
  setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + runtimeDir_ + "/bus").c_str(), 1);
  // The session manager keeps state and reads settings there: not the user's.
  setenv("XDG_STATE_HOME", (runtimeDir_ + "/state").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (runtimeDir_ + "/config").c_str(), 1);
  return true;
}

bool PipeWireSession::Start() {
  if (!Prepare()) return false;
  // Programs the bus starts on demand (the portal, the permission store) are ours to reap
  // when the bus that started them is gone.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // The socket path matches the address Prepare put in DBUS_SESSION_BUS_ADDRESS. With --nofork the
  // spawned pid stays the bus itself, so Stop can end it by that pid.
  bus_ = Spawn(
      {"dbus-daemon", "--session", "--address=unix:path=" + runtimeDir_ + "/bus", "--nofork", "--nopidfile"},
      "dbus.log");
  if (bus_ < 0 || !WaitForPath(runtimeDir_ + "/bus", 10000)) return false;
  return StartDaemon();
}

bool PipeWireSession::StartDaemon() {
  daemon_ = Spawn({"pipewire"}, "pipewire.log");
  // The session manager is a client of the daemon, so the daemon's socket has to exist before it
  // starts.
  if (daemon_ < 0 || !WaitForPath(runtimeDir_ + "/pipewire-0", 10000)) return false;
  manager_ = Spawn({"wireplumber"}, "wireplumber.log");
  if (manager_ < 0) return false;
  // The session manager is in charge once it has made the default metadata.
  for (int waited = 0; waited < 10000; waited += 50) {
    if (Run("pw-cli ls Metadata 2>/dev/null").find("metadata.name = \"default\"") != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error_ = "wireplumber did not take charge of the session";
  return false;
}

bool PipeWireSession::StartDesktop() {
  // Xvfb picks a free display and writes its number to the descriptor it is given.
  std::vector<int> reads;
  display_ = SpawnPiped({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x720x24", "-nolisten", "tcp"}, {3},
                        &reads, runtimeDir_ + "/xvfb.log");
  if (display_ < 0) {
    for (int fd : reads) close(fd);
    error_ = "cannot start Xvfb";
    return false;
  }
  std::string number;
  char c = 0;
  // Reads a byte at a time until the newline, the end of the pipe or 10 s of silence: "99" and a
  // newline give number "99" and DISPLAY ":99".
  pollfd p{reads[0], POLLIN, 0};
  while (poll(&p, 1, 10000) == 1 && read(reads[0], &c, 1) == 1 && c != '\n') number += c;
  close(reads[0]);
  if (number.empty()) {
    error_ = "Xvfb gave no display";
    return false;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  setenv("XDG_CURRENT_DESKTOP", "gnome", 1);
  setenv("XDG_DATA_HOME", (runtimeDir_ + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (runtimeDir_ + "/cache").c_str(), 1);
  int status = -1;
  // The bus was started before DISPLAY and the desktop variables were set, and programs it starts
  // inherit its environment, so the values have to be handed to it.
  Run("dbus-update-activation-environment DISPLAY XDG_CURRENT_DESKTOP XDG_RUNTIME_DIR XDG_CONFIG_HOME "
      "XDG_STATE_HOME XDG_DATA_HOME XDG_CACHE_HOME 2>&1",
      &status);
  if (status != 0) {
    error_ = "dbus-update-activation-environment failed";
    return false;
  }
  // The portal asks the user unless the permission store says yes; "" is every program that
  // runs outside a sandbox.
  const std::string grant =
      Run("gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore "
          "--object-path /org/freedesktop/impl/portal/PermissionStore "
          "--method org.freedesktop.impl.portal.PermissionStore.SetPermission devices true camera '' "
          "\"['yes']\" 2>&1",
          &status);
  if (status != 0) {
    error_ = "the permission store refused the camera permission: " + grant;
    return false;
  }
  return true;
}

void PipeWireSession::StopDaemon() {
  StopProcess(&manager_);
  StopProcess(&daemon_);
}

void PipeWireSession::Stop() {
  StopDaemon();
  // Programs the bus started on demand (the portal, the permission store) end with it; this
  // process reaps them.
  StopProcess(&bus_);
  StopProcess(&display_);
  for (int i = 0; i < 200; ++i) {
    // Takes any child of this process, so a caller must have collected the exit status of its own
    // children before Stop. A result of 0 means children remain but none has ended; the loop gives
    // them about 2 s.
    const pid_t reaped = waitpid(-1, nullptr, WNOHANG);
    if (reaped < 0) break;  // no child left
    if (reaped == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (const auto& [name, value] : savedEnv_) {
    if (value == "\x01") {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  savedEnv_.clear();
  // FTW_DEPTH visits a folder's contents before the folder, which is then empty and can be
  // removed. FTW_PHYS does not follow symbolic links, so nothing outside the folder is deleted.
  if (!runtimeDir_.empty()) nftw(runtimeDir_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  // An empty name lets a later Prepare build a new session.
  runtimeDir_.clear();
}

std::string PipeWireSession::Run(const std::string& command, int* status) const {
  return RunCommand(command, status);
}

std::string PipeWireSession::NodeBlock(const std::string& name) const {
  const std::string list = Run("pw-cli ls Node 2>/dev/null");
  // The closing quote is part of the key, so a search for "cam" does not match a node named
  // "cam2".
  const std::string key = "node.name = \"" + name + "\"";
  const size_t at = list.find(key);
  if (at == std::string::npos) return {};
  // Each object's block starts with a line "\tid N, type ...".
  size_t begin = list.rfind("\tid ", at);
  // The block runs from the last object header before the name to the next one after it; the last
  // object in the list has no next header and runs to the end.
  size_t end = list.find("\tid ", at);
  if (begin == std::string::npos) begin = 0;
  if (end == std::string::npos) end = list.size();
  return list.substr(begin, end - begin);
}

bool PipeWireSession::WaitForNode(const std::string& name, int ms) const {
  for (int waited = 0; waited < ms; waited += 50) {
    if (!NodeBlock(name).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool PipeWireSession::WaitForNoNode(const std::string& name, int ms) const {
  for (int waited = 0; waited < ms; waited += 50) {
    if (NodeBlock(name).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Checks one listing by plain substring, so each property must be spelled as pw-cli prints it,
// with spaces around the equals sign and quotes around the value.
bool PipeWireSession::NodeHas(const std::string& name, const std::vector<std::string>& props) const {
  const std::string block = NodeBlock(name);
  if (block.empty()) return false;
  for (const std::string& p : props) {
    if (block.find(p) == std::string::npos) return false;
  }
  return true;
}

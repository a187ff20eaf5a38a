/*
 * Runs chromedriver as a child process and talks to it over HTTP on the loopback interface.
 * Starting the driver picks a port, spawns the process and polls until it reports ready; opening a
 * browser then posts a session request and wraps the returned session id. The page operations go
 * through one helper that builds the session's path, sends JSON and unwraps the answer's "value".
 * Browsers hold just the port and session id, so the driver object has to outlive them for their
 * requests to be answered.
 */
#include "tests/kvxcam/WebDriverSession.h"

#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

using nlohmann::json;

namespace {

constexpr const char* kDriver = "/usr/bin/chromedriver";
constexpr const char* kChromium = "/usr/lib/chromium/chromium";

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The socket
// is closed so that chromedriver can bind the port itself. Returns 0 when either call fails.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// Gathers 6 bits per character and emits a byte once 8 are there. For "TW" (19, 22) the 12 bits
// are 1238; shifted right by 4 they give 77, "M", and 4 bits wait for the next character.
std::string DecodeBase64(const std::string& text) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const size_t value = kAlphabet.find(c);
    if (value == std::string::npos) continue;  // padding, line breaks
    // Bits already written are shifted out at the top of the unsigned value; the 0xff mask below
    // hides those still there.
    bits = (bits << 6) | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xff));
    }
  }
  return out;
}

}  // namespace

std::unique_ptr<WebDriver> WebDriver::Start(std::string* why) {
  if (access(kDriver, X_OK) != 0 || access(kChromium, X_OK) != 0) {
    *why = "Chromium and chromedriver are not installed (Debian packages chromium, chromium-driver)";
    return nullptr;
  }
  // The private constructor rules out make_unique. From here on an early return destroys the
  // object, which also stops a process already spawned.
  std::unique_ptr<WebDriver> driver(new WebDriver());
  driver->port_ = FreePort();
  const std::string portArg = "--port=" + std::to_string(driver->port_);
  char* argv[] = {const_cast<char*>(kDriver), const_cast<char*>(portArg.c_str()),
                  const_cast<char*>("--silent"), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&driver->pid_, kDriver, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // After a failed spawn the pid's content is unspecified; -1 keeps the destructor from
    // signalling some other process.
    driver->pid_ = -1;
    *why = "chromedriver did not start";
    return nullptr;
  }
  httplib::Client probe("127.0.0.1", driver->port_);
  // 100 tries with 100 ms pauses make up the 10 s; a refused connection just counts as not ready
  // yet.
  for (int i = 0; i < 100; ++i) {
    auto r = probe.Get("/status");
    if (r && r->status == 200 &&
        json::parse(r->body, nullptr, false).value("value", json::object()).value("ready", false)) {
      return driver;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  *why = "chromedriver did not become ready within 10 s";
  return nullptr;
}

// Asks politely, waits up to 50 x 100 ms = 5 s, then kills. If the loop already reaped the child,
// the next waitpid returns -1 rather than 0, so no signal goes to a pid that may have been reused.
WebDriver::~WebDriver() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
}

std::unique_ptr<Browser> WebDriver::Open(int width, int height, std::string* why) {
  // Shared by all drivers in the process, so no two windows get the same profile name.
  static int profiles = 0;
  json args = {"--headless=new",
               "--disable-gpu",
               "--no-first-run",
               "--disable-background-networking",
               "--disable-component-update",
               "--disable-sync",
               "--disable-extensions",
               "--no-default-browser-check",
               "--user-data-dir=" + profiles_.Path("profile" + std::to_string(++profiles)),
               "--window-size=" + std::to_string(width) + "," + std::to_string(height)};
  if (geteuid() == 0) args.push_back("--no-sandbox");  // Chromium's sandbox refuses to run as root
  const json capabilities = {
      {"capabilities",
       {{"alwaysMatch",
         {{"browserName", "chrome"}, {"goog:chromeOptions", {{"binary", kChromium}, {"args", args}}}}}}}};
  httplib::Client client("127.0.0.1", port_);
  // Launching Chromium can take longer than the HTTP client's default read timeout.
  client.set_read_timeout(60, 0);
  auto r = client.Post("/session", capabilities.dump(), "application/json");
  if (!r || r->status != 200) {
    *why = "chromedriver opened no browser: " + (r ? r->body : std::string("no answer"));
    return nullptr;
  }
  const json answer = json::parse(r->body, nullptr, false);
  const std::string session = answer.value("value", json::object()).value("sessionId", "");
  if (session.empty()) {
    *why = "chromedriver answered no session: " + r->body;
    return nullptr;
  }
  return std::unique_ptr<Browser>(new Browser(port_, session));
}

Browser::Browser(int port, std::string session)
    : client_(std::make_unique<httplib::Client>("127.0.0.1", port)), session_(std::move(session)) {
  client_->set_read_timeout(30, 0);
}

// Deleting the session makes chromedriver close its browser; the result is ignored, as a
// destructor has nobody to tell.
Browser::~Browser() { client_->Delete(("/session/" + session_).c_str()); }

// A GET ignores `body`; a POST without one sends {}, because WebDriver expects a JSON object. On
// false, `value` is left untouched.
bool Browser::Call(const char* method, const std::string& path, const json& body, json* value) {
  const std::string where = "/session/" + session_ + path;
  httplib::Result r =
      std::string(method) == "GET"
          ? client_->Get(where.c_str())
          : client_->Post(where.c_str(), (body.is_null() ? json::object() : body).dump(), "application/json");
  if (!r || r->status != 200) return false;
  const json answer = json::parse(r->body, nullptr, false);
  if (answer.is_discarded()) return false;
  if (value != nullptr) *value = answer.value("value", json());
  return true;
}

bool Browser::Navigate(const std::string& url) { return Call("POST", "/url", {{"url", url}}); }

// A failed call and a script that returns nothing both give JSON null.
json Browser::Execute(const std::string& script, const json& args) {
  json value;
  Call("POST", "/execute/sync", {{"script", script}, {"args", args}}, &value);
  return value;
}

// Only a real JSON true ends the wait; 1 or a non-empty string does not. The deadline is checked
// between tries, so a slow script can overrun `ms`, and with 0 the script is not run at all.
bool Browser::WaitFor(const std::string& script, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (Execute(script) == json(true)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The answer is an object with one fixed key, so its first value is taken without naming the key.
// Empty when nothing matches.
std::string Browser::ElementId(const std::string& css) {
  json r;
  if (!Call("POST", "/element", {{"using", "css selector"}, {"value", css}}, &r) || !r.is_object() ||
      r.empty())
    return {};
  return r.begin().value().get<std::string>();  // {"element-6066-...": "id"}
}

bool Browser::Click(const std::string& css) {
  const std::string id = ElementId(css);
  if (id.empty()) return false;
  return Call("POST", "/element/" + id + "/click");
}

bool Browser::Perform(const json& actions) { return Call("POST", "/actions", {{"actions", actions}}); }

// The driver sends the PNG as base64 text; an empty string means the call failed.
std::string Browser::Screenshot() {
  json r;
  return Call("GET", "/screenshot", nullptr, &r) && r.is_string() ? DecodeBase64(r.get<std::string>())
                                                                  : std::string();
}

// Uses chromedriver's passthrough to the DevTools protocol. A scale factor of 1 keeps one CSS
// pixel to one device pixel.
bool Browser::EmulateScreen(int width, int height) {
  return Call(
      "POST", "/goog/cdp/execute",
      {{"cmd", "Emulation.setDeviceMetricsOverride"},
       {"params", {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", true}}}});
}

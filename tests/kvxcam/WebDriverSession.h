// Headless Chromium driven through chromedriver's WebDriver protocol (HTTP and JSON), for the
// control page's browser tests. Each Browser is its own Chromium with a fresh profile; the
// driver process is started and stopped by the test.
#pragma once

#include <sys/types.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/PictureFixtures.h"

namespace httplib {
class Client;
}

class Browser;

class WebDriver {
 public:
  // Starts chromedriver on a free port; null, with the reason, when Chromium or its driver is
  // not installed or does not start.
  static std::unique_ptr<WebDriver> Start(std::string* why);
  ~WebDriver();  // stops chromedriver (and the browsers it still runs)

  // A new headless Chromium window of `width` x `height`; null with the reason.
  std::unique_ptr<Browser> Open(int width, int height, std::string* why);

 private:
  WebDriver() = default;
  pid_t pid_ = -1;
  int port_ = 0;
  TempDir profiles_;
};

class Browser {
 public:
  ~Browser();  // closes the window
  bool Navigate(const std::string& url);
  // Runs `script` (a function body; `return` gives the value) in the page.
  nlohmann::json Execute(const std::string& script, const nlohmann::json& args = nlohmann::json::array());
  // Waits up to `ms` until the script returns true.
  bool WaitFor(const std::string& script, int ms);
  std::string ElementId(const std::string& css);
  bool Click(const std::string& css);
  // W3C input actions (a pointer drag, ...).
  bool Perform(const nlohmann::json& actions);
  // The window as PNG bytes.
  std::string Screenshot();
  // Lays the page out as a phone of `width` x `height` CSS pixels would (a window cannot be made
  // that narrow: Chromium keeps windows at least 500 pixels wide).
  bool EmulateScreen(int width, int height);

 private:
  friend class WebDriver;
  Browser(int port, std::string session);
  // False when the driver refuses; `value` (optional) receives the answer's value.
  bool Call(const char* method, const std::string& path, const nlohmann::json& body = nullptr,
            nlohmann::json* value = nullptr);

  std::unique_ptr<httplib::Client> client_;
  std::string session_;
};

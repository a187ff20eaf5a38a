// kvxcam: the webcam-effects application. It starts the library's engine, shows a capture
// device, a media file or a picture on the virtual camera through an effect, zoom, face focus,
// tone and automatic enhancement, and runs until Ctrl-C (or --seconds N). With --serve it also
// serves a control page with a live preview and a JSON API; with --v4l2 it feeds a
// v4l2loopback device so every program sees the camera.
#include <arpa/inet.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "tools/kvxcam/AddressFile.h"
#include "tools/kvxcam/CamOptions.h"
#include "tools/kvxcam/CameraSession.h"
#include "tools/kvxcam/Console.h"
#include "tools/kvxcam/ControlServer.h"
#include "tools/kvxcam/DeviceCatalog.h"
#include "tools/kvxcam/LoopbackFeeder.h"
#include "tools/kvxcam/PreviewPump.h"
#include "tools/kvxcam/StatusText.h"

namespace {

std::atomic<bool> gStop{false};

void OnSignal(int) { gStop.store(true); }

void CatchSignals() {
  struct sigaction stop {};
  stop.sa_handler = OnSignal;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  // The terminal closing ends kvxcam the same way, so that the camera goes with it.
  sigaction(SIGHUP, &stop, nullptr);
  // A reader that goes away (a browser, the loopback device's) ends with a write error.
  signal(SIGPIPE, SIG_IGN);
}

std::string CameraName() {
  char16_t name[128] = {};
  std::string utf8 = "the virtual camera";
  if (KVX_GetVDName(name, 128) >= 0) ToUtf8(name, 128, utf8);
  return utf8;
}

bool IsLoopback(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return address == "::1";
}

int ListDevices(Console& console) {
  CameraSession session;
  std::string error;
  if (!session.Start(CameraSettings{}, &error)) {
    console.Error(error);
    return 1;
  }
  const std::vector<DeviceInfo> devices = session.Devices();
  if (devices.empty()) {
    console.Message("no capture devices found (NIMBREL_TEST_PATTERN=1 adds a built-in test pattern)");
  }
  for (size_t i = 0; i < devices.size(); ++i) {
    console.Message(std::to_string(i) + ": " + devices[i].name + " (" + devices[i].path + ")");
    console.Message("   " + DescribeModes(devices[i]));
  }
  return 0;
}

int Run(const CamOptions& options, Console& console) {
  CameraSession session;
  std::string error;
  std::string refused;
  if (!session.Start(options.settings, &error, &refused)) {
    console.Error(error);
    return 1;
  }
  // The camera runs without what it cannot draw.
  if (!refused.empty()) console.Error(refused);
  // Declared after the session, so they end before it does.
  std::unique_ptr<PreviewPump> pump;
  std::unique_ptr<ControlServer> server;
  AddressFile addressFile;  // removed at the end, while the server still answers
  if (options.serve) {
    pump = std::make_unique<PreviewPump>(session.Effect());
    server = std::make_unique<ControlServer>(session, *pump);
    if (!server->Start(options.listen, options.port, &error)) {
      console.Error(error);
      return 1;
    }
    // The first line of output (scripts and tests read it): the address, with its token unless
    // the token is kept in a file.
    const std::string url = server->Url();
    if (options.addressFile.empty()) {
      console.Message(url);
    } else if (addressFile.Write(options.addressFile, url, &error)) {
      console.Message(url.substr(0, url.find('?')) + " (its token is in " + options.addressFile + ")");
    } else {
      console.Error(error);
      return 1;
    }
    if (!IsLoopback(options.listen)) {
      console.Warning("the control page listens on " + options.listen +
                      ": anyone who can reach that address and learns the token controls the camera");
    }
  }
  console.Message("kvxcam: feeding \"" + CameraName() + "\"");
  if (options.source && !session.SelectSource(*options.source, &error)) {
    console.Error(error);
    if (!options.serve) return 1;  // the page shows the error; another source can be chosen there
  }
  std::unique_ptr<LoopbackFeeder> loopback;
  if (!options.v4l2Device.empty()) {
    loopback = std::make_unique<LoopbackFeeder>(options.v4l2Device, options.v4l2Format, options.v4l2Width,
                                                options.v4l2Height,
                                                [&console](const std::string& why) { console.Warning(why); });
    const int32_t fps = static_cast<int32_t>(std::lround(std::clamp(KVX_GetSrcFps(), 1.0, 60.0)));
    if (!loopback->Start(fps, &error)) {
      console.Error(error);
      return 1;
    }
    console.Message("kvxcam: feeding the loopback device " + options.v4l2Device);
  }
  const auto start = std::chrono::steady_clock::now();
  auto lastStatus = start;
  while (!gStop.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    session.Tick();
    const auto now = std::chrono::steady_clock::now();
    if (options.seconds > 0 && now - start >= std::chrono::seconds(options.seconds)) break;
    if (console.HasStatusLine() && now - lastStatus >= std::chrono::seconds(1)) {
      lastStatus = now;
      console.Status(StatusLineText(session.Status(), console.Columns()));
    }
  }
  console.EndStatus();
  if (loopback) loopback->Stop();
  if (server) server->Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CamOptions options;
  std::string error;
  if (!ParseCamOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "kvxcam: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(CamUsage().c_str(), stdout);
    return 0;
  }
  Console console(isatty(STDERR_FILENO) == 1);
  CatchSignals();
  // The capture proxy lists and takes only this rate from now on (read when a device opens).
  if (!options.fps.empty()) setenv("NIMBREL_FRAME_RATE", options.fps.c_str(), 1);
  try {
    return options.listDevices ? ListDevices(console) : Run(options, console);
  } catch (const std::exception& e) {
    console.Error(std::string("stopped: ") + e.what());
    return 1;
  }
}

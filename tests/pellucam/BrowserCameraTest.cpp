// A web page in headless Chromium opens the camera through the desktop's camera portal, as
// a video call in a browser would: the camera's PipeWire node in a private session, the
// portal on a virtual display, the page calling getUserMedia. The test process is the
// producer; the page reports what it received on Chromium's log.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "components/pellucam/PipeWireCamera.h"
#include "platform/ComponentTable.h"
#include "platform/Pellucam.h"
#include "tests/pellucam/PipeWireSession.h"
#include "tests/pellucam/TestPictures.h"
#include "tests/support/ProcessHelpers.h"

namespace {

// The page: the camera's label, the size and two pixels of a frame, then the rate the stream
// was set up with and, once twenty more frames have come (a still picture goes on arriving
// only when the camera repeats it), "frames 20", each on a console line starting "CAMTEST".
// A browser that connects to the portal's PipeWire remote may list its cameras before the
// session manager has let it see them ("Requested device not found"), and on a loaded machine
// may try to start the stream before the node is ready for it ("Could not start video
// source"); the page asks again, as a user would reload.
constexpr const char* kPage = R"(<!doctype html><html><body>
<video id="v" autoplay playsinline muted></video><canvas id="c"></canvas>
<script>
function log(s) { console.log("CAMTEST " + s); }
async function run() {
  try {
    let stream = null;
    for (let attempt = 1; stream == null; attempt++) {
      try {
        stream = await navigator.mediaDevices.getUserMedia({video: {width: 640, height: 480}});
      } catch (e) {
        if ((e.name != "NotFoundError" && e.name != "NotReadableError") || attempt == 20) throw e;
        await new Promise(r => setTimeout(r, 500));
      }
    }
    const track = stream.getVideoTracks()[0];
    log("label " + track.label);
    const v = document.getElementById("v");
    v.srcObject = stream;
    await v.play();
    for (let i = 0; i < 100 && v.videoWidth == 0; i++) await new Promise(r => setTimeout(r, 50));
    await new Promise(r => setTimeout(r, 500));
    const c = document.getElementById("c");
    c.width = v.videoWidth;
    c.height = v.videoHeight;
    const g = c.getContext("2d");
    g.drawImage(v, 0, 0);
    const top = g.getImageData(c.width / 2, 4, 1, 1).data;
    const bottom = g.getImageData(c.width / 2, c.height - 5, 1, 1).data;
    log("frame " + c.width + " " + c.height + " " + top[0] + " " + top[1] + " " + top[2] + " " +
        bottom[0] + " " + bottom[1] + " " + bottom[2]);
    log("rate " + track.getSettings().frameRate);
    let frames = 0;
    const count = () => {
      if (++frames < 20) v.requestVideoFrameCallback(count);
      else log("frames " + frames);
    };
    v.requestVideoFrameCallback(count);
  } catch (e) {
    log("error " + e.name + ": " + e.message);
  }
}
run();
</script></body></html>)";

bool Installed(const char* program) {
  const std::string command = std::string("command -v ") + program + " > /dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Chromium in a process group of its own, so that it and every process it starts are ended
// together; its log comes back through a pipe.
class Chromium {
 public:
  ~Chromium() { Stop(); }
  bool Start(const std::string& page, const std::string& profile) {
    const std::vector<std::string> argv = {"chromium",
                                           "--headless=new",
                                           "--no-sandbox",  // the tests may run as root
                                           "--enable-features=WebRtcPipeWireCamera",
                                           "--use-fake-ui-for-media-stream",
                                           "--autoplay-policy=no-user-gesture-required",
                                           "--no-first-run",
                                           "--enable-logging=stderr",
                                           "--v=0",
                                           "--user-data-dir=" + profile,
                                           "file://" + page};
    std::vector<int> reads;
    pid_ = SpawnPiped(argv, {2}, &reads, "/dev/null", true);
    log_ = reads[0];
    return pid_ > 0;
  }
  // The page's line that starts "CAMTEST <key>", waiting at most `ms`; empty when none came.
  std::string Line(const std::string& key, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    const std::string wanted = "\"CAMTEST " + key;
    const std::string failed = "\"CAMTEST error";
    for (;;) {
      for (const std::string& k : {wanted, failed}) {
        const size_t at = text_.find(k);
        if (at != std::string::npos && text_.find('"', at + 1) != std::string::npos) {
          return text_.substr(at + 9, text_.find('"', at + 1) - at - 9);
        }
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{log_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1) return {};
      char chunk[4096];
      const ssize_t n = read(log_, chunk, sizeof chunk);
      if (n <= 0) return {};
      text_.append(chunk, static_cast<size_t>(n));
    }
  }
  void Stop() {
    if (pid_ > 0) {
      // The browser ends its own processes when asked; whatever of its group is left after
      // 3 s is ended by force.
      kill(pid_, SIGTERM);
      int status = 0;
      bool ended = false;
      for (int i = 0; i < 300 && !ended; ++i) {
        ended = waitpid(pid_, &status, WNOHANG) == pid_;
        if (!ended) usleep(10000);
      }
      kill(-pid_, SIGKILL);
      if (!ended) waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (log_ >= 0) close(log_);
    log_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int log_ = -1;
  std::string text_;
};

TEST(BrowserCameraTest, AWebPageGetsTheCamerasFramesThroughTheCameraPortal) {
  for (const char* program : {"chromium", "Xvfb", "/usr/libexec/xdg-desktop-portal"}) {
    if (!Installed(program)) GTEST_SKIP() << program << " is not installed (scripts/deps.sh installs it)";
  }
  UseOwnNamespace();
  unsetenv("PELLUCAM_PIPEWIRE");
  PipeWireSession session;
  ASSERT_TRUE(session.Start()) << session.error();
  ASSERT_TRUE(session.StartDesktop()) << session.error();
  InstallRealPellucam();
  ASSERT_GE(PellucamOpen(), 0);
  ASSERT_TRUE(session.WaitForNode(PipeWireNodeName(), 5000));
  const std::vector<uint8_t> picture = RedOverBlue(640, 480);
  VideoFormatRecord format{};
  format.bmiHeader.biWidth = 640;
  format.bmiHeader.biHeight = 480;
  format.bmiHeader.biBitCount = 32;
  format.AvgTimePerFrame = 666666;  // 15 frames a second, repeated by the camera
  ASSERT_EQ(PellucamSetImageData(&format, picture.data(), static_cast<uint32_t>(picture.size())), S_OK);

  const std::string page = session.runtimeDir() + "/camera.html";
  FILE* f = std::fopen(page.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(kPage, f);
  std::fclose(f);
  Chromium browser;
  ASSERT_TRUE(browser.Start(page, session.runtimeDir() + "/chromium"));

  EXPECT_EQ(browser.Line("label", 30000), "label Pellucam Virtual Camera");
  const std::string frame = browser.Line("frame", 15000);
  int w = 0, h = 0, tr = 0, tg = 0, tb = 0, br = 0, bg = 0, bb = 0;
  ASSERT_EQ(std::sscanf(frame.c_str(), "frame %d %d %d %d %d %d %d %d", &w, &h, &tr, &tg, &tb, &br, &bg, &bb),
            8)
      << frame;
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  auto near = [](int got, int want) { return std::abs(got - want) <= 24; };
  EXPECT_TRUE(near(tr, 0xE0) && near(tg, 0x10) && near(tb, 0x10)) << frame;
  EXPECT_TRUE(near(br, 0x10) && near(bg, 0x10) && near(bb, 0xE0)) << frame;
  // The rate the camera states, and a still frame that keeps coming; how fast it comes is the
  // loaded machine's business, not the test's.
  const std::string rate = browser.Line("rate", 15000);
  double fps = 0;
  ASSERT_EQ(std::sscanf(rate.c_str(), "rate %lf", &fps), 1) << rate;
  EXPECT_NEAR(fps, 15.0, 0.5) << rate;
  EXPECT_EQ(browser.Line("frames", 30000), "frames 20");
  browser.Stop();
  PellucamClose();
  Component<PellucamApi>::Install(nullptr);
}

}  // namespace

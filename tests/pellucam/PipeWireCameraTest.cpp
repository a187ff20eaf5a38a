// The camera's PipeWire node against a real PipeWire session of the test's own, read by
// GStreamer's pipewiresrc as a program that opens the camera would. The test process is the
// producer.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/KvxApi.h"
#include "components/pellucam/PipeWireCamera.h"
#include "output/VirtualCameraOutput.h"
#include "platform/ComponentTable.h"
#include "platform/Pellucam.h"
#include "tests/pellucam/PipeWireSession.h"
#include "tests/pellucam/TestPictures.h"
#include "tests/support/ProcessHelpers.h"

namespace {

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// gst-launch-1.0 reading the node: pipewiresrc ! CAPS ! videoconvert ! RGB frames on fd 3,
// with the caps pipewiresrc negotiated printed on stdout (-v).
class GstConsumer {
 public:
  ~GstConsumer() {
    Kill();
    if (caps_ >= 0) close(caps_);
    if (data_ >= 0) close(data_);
  }

  bool Start(const std::string& node, const std::string& caps) {
    std::vector<std::string> argv = {"gst-launch-1.0", "-v", "pipewiresrc", "target-object=" + node, "!"};
    if (!caps.empty()) argv.insert(argv.end(), {caps, "!"});
    argv.insert(argv.end(),
                {"videoconvert", "!", "video/x-raw,format=RGB", "!", "fdsink", "fd=3", "sync=false"});
    std::vector<int> reads;
    pid_ = SpawnPiped(argv, {1, 3}, &reads);
    caps_ = reads[0];
    data_ = reads[1];
    return pid_ > 0;
  }

  // The size and format pipewiresrc negotiated, from gst-launch's -v output. (The first
  // gst-launch on a machine builds GStreamer's plugin registry first, which takes seconds.)
  bool Negotiated(int ms, int* width, int* height, std::string* format) {
    const double end = Seconds() + ms / 1000.0;
    const std::string key = "GstPipeWireSrc:pipewiresrc0.GstPad:src: caps = ";
    while (Seconds() < end) {
      const size_t at = text_.find(key);
      const size_t eol = at == std::string::npos ? std::string::npos : text_.find('\n', at);
      if (eol != std::string::npos) {
        const std::string line = text_.substr(at, eol - at);
        const size_t w = line.find("width=(int)");
        const size_t h = line.find("height=(int)");
        const size_t f = line.find("format=(string)");
        if (w == std::string::npos || h == std::string::npos || f == std::string::npos) return false;
        *width = std::atoi(line.c_str() + w + 11);
        *height = std::atoi(line.c_str() + h + 12);
        *format = line.substr(f + 15, line.find_first_of(",\n", f) - f - 15);
        return true;
      }
      if (!ReadSome(caps_, &text_, end)) return false;
    }
    return false;
  }

  // One RGB frame of `bytes` bytes; the time it was complete in `arrived`.
  bool Frame(size_t bytes, int ms, std::vector<uint8_t>* frame, double* arrived) {
    const double end = Seconds() + ms / 1000.0;
    frame->resize(bytes);
    size_t got = 0;
    while (got < bytes) {
      pollfd p{data_, POLLIN, 0};
      const int wait = static_cast<int>((end - Seconds()) * 1000);
      if (wait <= 0 || poll(&p, 1, wait) != 1) return false;
      const ssize_t n = read(data_, frame->data() + got, bytes - got);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    *arrived = Seconds();
    return true;
  }

  void Kill() {
    if (pid_ <= 0) return;
    KillChild(pid_);
    pid_ = -1;
  }

 private:
  static bool ReadSome(int fd, std::string* into, double end) {
    pollfd p{fd, POLLIN, 0};
    const int wait = static_cast<int>((end - Seconds()) * 1000);
    if (wait <= 0 || poll(&p, 1, wait) != 1) return wait > 0;
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof(chunk));
    if (n <= 0) return false;
    into->append(chunk, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int caps_ = -1;
  int data_ = -1;
  std::string text_;
};

constexpr int kWidth = 640;
constexpr int kHeight = 480;

std::vector<uint8_t> Picture(uint8_t green = kPictureWeak) { return RedOverBlue(kWidth, kHeight, green); }

HRESULT Push(const std::vector<uint8_t>& pixels, int64_t timePerFrame) {
  VideoFormatRecord format{};
  format.bmiHeader.biWidth = kWidth;
  format.bmiHeader.biHeight = kHeight;
  format.bmiHeader.biBitCount = 32;
  format.AvgTimePerFrame = timePerFrame;
  return PellucamSetImageData(&format, pixels.data(), static_cast<uint32_t>(pixels.size()));
}

int32_t Users() {
  int32_t n = -1;
  return PellucamUsingCheck(&n) < 0 ? -1 : n;
}

// Waits (at most `ms`) until `done` holds.
template <typename F>
bool Eventually(int ms, F done) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

bool Near(uint8_t got, int want) { return std::abs(static_cast<int>(got) - want) <= 16; }

// GStreamer's RGB rows are padded to 4 bytes.
size_t RgbStride(int width) { return (static_cast<size_t>(width) * 3 + 3) / 4 * 4; }

class PipeWireCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseOwnNamespace();
    unsetenv("PELLUCAM_PIPEWIRE");
    node_ = PipeWireNodeName();
    InstallRealPellucam();
  }
  void TearDown() override {
    PellucamClose();
    Component<PellucamApi>::Install(nullptr);
  }
  void StartCamera() {
    ASSERT_TRUE(session_.Start()) << session_.error();
    ASSERT_GE(PellucamOpen(), 0);
    ASSERT_TRUE(session_.WaitForNode(node_, 5000));
  }

  PipeWireSession session_;
  std::string node_;
};

TEST_F(PipeWireCameraTest, TheNodeIsACameraNamedForItsNamespace) {
  StartCamera();
  EXPECT_EQ(node_.rfind("pellucam-kvxtest_", 0), 0u) << node_;
  EXPECT_TRUE(session_.NodeHas(node_, {"media.class = \"Video/Source\"", "media.role = \"Camera\"",
                                       "node.description = \"Pellucam Virtual Camera\""}));
  PellucamClose();
  EXPECT_TRUE(session_.WaitForNoNode(node_, 5000));
}

// A picture pushed once: GStreamer gets it at the camera's current size, the right way up in
// its colours, at the camera's rate.
TEST_F(PipeWireCameraTest, GStreamerReadsThePictureAtItsSizeInItsColoursAtTheCamerasRate) {
  StartCamera();
  ASSERT_EQ(Push(Picture(), 666666), S_OK);  // 15 frames a second
  GstConsumer consumer;
  ASSERT_TRUE(consumer.Start(node_, ""));
  int w = 0, h = 0;
  std::string format;
  ASSERT_TRUE(consumer.Negotiated(20000, &w, &h, &format));
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);
  EXPECT_EQ(format, "BGRx");
  std::vector<uint8_t> frame;
  double first = 0, last = 0;
  constexpr int kFrames = 31;
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_TRUE(consumer.Frame(static_cast<size_t>(w) * h * 3, 5000, &frame, i == 0 ? &first : &last)) << i;
  }
  const uint8_t* top = &frame[0];
  const uint8_t* bottom = &frame[(static_cast<size_t>(h - 1) * w) * 3];
  EXPECT_TRUE(Near(top[0], 0xE0) && Near(top[1], 0x10) && Near(top[2], 0x10));
  EXPECT_TRUE(Near(bottom[0], 0x10) && Near(bottom[1], 0x10) && Near(bottom[2], 0xE0));
  const double rate = (kFrames - 1) / (last - first);
  EXPECT_NEAR(rate, 15.0, 1.5);
}

struct FormatCase {
  const char* name;
  const char* caps;
  const char* format;
};

class PipeWireFormatTest : public PipeWireCameraTest, public ::testing::WithParamInterface<FormatCase> {};

// YUY2 and I420 for consumers that ask for them, and any size in the range (scaled to it).
TEST_P(PipeWireFormatTest, AConsumerGetsTheFormatAndSizeItAsksForInTheRightColours) {
  StartCamera();
  ASSERT_EQ(Push(Picture(), 400000), S_OK);
  GstConsumer consumer;
  ASSERT_TRUE(consumer.Start(node_, GetParam().caps));
  int w = 0, h = 0;
  std::string format;
  ASSERT_TRUE(consumer.Negotiated(20000, &w, &h, &format));
  EXPECT_EQ(format, GetParam().format);
  std::vector<uint8_t> frame;
  double arrived = 0;
  ASSERT_TRUE(consumer.Frame(RgbStride(w) * h, 5000, &frame, &arrived));
  const uint8_t* top = &frame[2 * RgbStride(w) + static_cast<size_t>(w / 2) * 3];
  const uint8_t* bottom = &frame[(h - 3) * RgbStride(w) + static_cast<size_t>(w / 2) * 3];
  EXPECT_TRUE(Near(top[0], 0xE0) && Near(top[1], 0x10) && Near(top[2], 0x10))
      << int(top[0]) << "," << int(top[1]) << "," << int(top[2]);
  EXPECT_TRUE(Near(bottom[0], 0x10) && Near(bottom[1], 0x10) && Near(bottom[2], 0xE0))
      << int(bottom[0]) << "," << int(bottom[1]) << "," << int(bottom[2]);
  if (format == "BGRx") {
    // No colour conversion on the way: the scaled flat colours arrive within a level.
    for (const uint8_t* p : {top, bottom}) {
      const bool red = p == top;
      EXPECT_LE(std::abs(p[0] - (red ? 0xE0 : 0x10)), 1) << int(p[0]);
      EXPECT_LE(std::abs(p[1] - 0x10), 1) << int(p[1]);
      EXPECT_LE(std::abs(p[2] - (red ? 0x10 : 0xE0)), 1) << int(p[2]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PipeWireFormatTest,
    ::testing::Values(FormatCase{"Yuy2", "video/x-raw,format=YUY2", "YUY2"},
                      FormatCase{"I420", "video/x-raw,format=I420", "I420"},
                      FormatCase{"I420OddChromaWidth", "video/x-raw,format=I420,width=322,height=242",
                                 "I420"},
                      FormatCase{"Yuy2OddSize", "video/x-raw,format=YUY2,width=321,height=241", "YUY2"},
                      FormatCase{"Bgrx720p", "video/x-raw,format=BGRx,width=1280,height=720", "BGRx"}),
    [](const ::testing::TestParamInfo<FormatCase>& test) { return std::string(test.param.name); });

// A PipeWire consumer counts as a client: its size decides the output size (the widest client
// wider than 320) and it counts among the users of the camera.
TEST_F(PipeWireCameraTest, AConsumersSizeDecidesTheOutputSizeAndItCountsAsAUser) {
  StartCamera();
  ASSERT_EQ(Push(Picture(), 400000), S_OK);
  GstConsumer consumer;
  ASSERT_TRUE(consumer.Start(node_, "video/x-raw,width=1280,height=720"));
  int w = 0, h = 0;
  std::string format;
  ASSERT_TRUE(consumer.Negotiated(20000, &w, &h, &format));
  std::vector<uint8_t> frame;
  double arrived = 0;
  ASSERT_TRUE(consumer.Frame(static_cast<size_t>(w) * h * 3, 5000, &frame, &arrived));
  VirtualCameraOutput output;
  ASSERT_EQ(output.Open(), 1);
  int32_t width = 0, height = 0;
  output.QueryOutputSize(&width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 720);
  EXPECT_EQ(KVX_GetAppConnNum(), 1);
  consumer.Kill();
  EXPECT_TRUE(Eventually(5000, [] { return KVX_GetAppConnNum() == 0; }));
  output.QueryOutputSize(&width, &height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
}

// Frames pushed while consumers come and go: two at once both get the moving frames; one
// killed mid-stream leaves the other and the producer unharmed.
TEST_F(PipeWireCameraTest, TwoConsumersGetTheFramesAndOneKilledHarmsNothing) {
  StartCamera();
  std::atomic<bool> stop{false};
  std::atomic<bool> pushFailed{false};
  std::thread pusher([&] {
    for (uint8_t shade = 0; !stop.load(); shade += 8) {
      if (Push(Picture(shade), 333333) != S_OK) pushFailed.store(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
  });
  GstConsumer a, b;
  ASSERT_TRUE(a.Start(node_, ""));
  ASSERT_TRUE(b.Start(node_, ""));
  const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 3;
  std::vector<uint8_t> frameA, frameB;
  double t = 0;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(a.Frame(bytes, 10000, &frameA, &t)) << i;
    ASSERT_TRUE(b.Frame(bytes, 10000, &frameB, &t)) << i;
  }
  EXPECT_EQ(Users(), 2);
  a.Kill();
  // Still moving: the staying consumer sees the shade change twice (whatever it had queued
  // before the kill, the second change is a frame pushed after it). A loaded machine may hand
  // it the same shade a few times in a row, so it may take up to 60 frames.
  int changes = 0;
  uint8_t shade = frameB[1];
  for (int i = 0; i < 60 && changes < 2; ++i) {
    ASSERT_TRUE(b.Frame(bytes, 5000, &frameB, &t)) << i;
    if (frameB[1] != shade) ++changes;
    shade = frameB[1];
  }
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(Eventually(5000, [] { return Users() == 1; }));
  stop.store(true);
  pusher.join();
  EXPECT_FALSE(pushFailed.load());
}

// A consumer killed mid-stream keeps the buffer it held; PipeWire never gives it back. The
// node takes such buffers back, so consumers killed one after another (more than the node's
// buffers) cost the one that stays none of its frames.
TEST_F(PipeWireCameraTest, ConsumersKilledOneAfterAnotherCostTheOneThatStaysNoFrames) {
  StartCamera();
  std::atomic<bool> stop{false};
  std::thread pusher([&] {
    while (!stop.load()) {
      Push(Picture(), 400000);  // 25 frames a second
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  });
  const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 3;
  GstConsumer stays;
  ASSERT_TRUE(stays.Start(node_, ""));
  std::mutex lock;
  std::vector<double> arrivals;
  std::thread reader([&] {
    std::vector<uint8_t> frame;
    double t = 0;
    while (!stop.load() && stays.Frame(bytes, 10000, &frame, &t)) {
      std::lock_guard<std::mutex> hold(lock);
      arrivals.push_back(t);
    }
  });
  auto framesSince = [&](double since) {
    std::lock_guard<std::mutex> hold(lock);
    return std::count_if(arrivals.begin(), arrivals.end(), [since](double t) { return t >= since; });
  };
  EXPECT_TRUE(Eventually(20000, [&] { return framesSince(0) > 0; }));
  // Each takes frames as they come (into a fakesink) until it is killed.
  const std::vector<std::string> taker = {
      "gst-launch-1.0", "-q", "pipewiresrc", "target-object=" + node_, "!", "video/x-raw", "!", "fakesink"};
  for (int i = 0; i < 20; ++i) {  // the node has at most 16 buffers
    std::vector<int> none;
    const pid_t killed = SpawnPiped(taker, {}, &none);
    ASSERT_GT(killed, 0);
    EXPECT_TRUE(Eventually(10000, [] { return Users() == 2; })) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    KillChild(killed);
    EXPECT_TRUE(Eventually(5000, [] { return Users() == 1; })) << i;
  }
  // The last one's buffer is taken back a second after it left.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const double from = Seconds();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const double rate = static_cast<double>(framesSince(from)) / (Seconds() - from);
  stop.store(true);
  stays.Kill();
  reader.join();
  pusher.join();
  // A generous check: without the buffers taken back the rate falls towards nothing.
  EXPECT_GT(rate, 25.0 * 0.7);
}

// The daemon restarts: the producer goes on, and the node comes back with it.
TEST_F(PipeWireCameraTest, TheNodeComesBackWhenTheDaemonRestarts) {
  StartCamera();
  ASSERT_EQ(Push(Picture(), 400000), S_OK);
  session_.StopDaemon();
  EXPECT_EQ(Push(Picture(), 400000), S_OK);
  EXPECT_EQ(Users(), 0);
  ASSERT_TRUE(session_.StartDaemon()) << session_.error();
  ASSERT_TRUE(session_.WaitForNode(node_, 8000));
  GstConsumer consumer;
  ASSERT_TRUE(consumer.Start(node_, ""));
  std::vector<uint8_t> frame;
  double t = 0;
  EXPECT_TRUE(consumer.Frame(static_cast<size_t>(kWidth) * kHeight * 3, 10000, &frame, &t));
}

// No daemon when the camera opens: nothing fails; a daemon that appears later gets the node.
TEST_F(PipeWireCameraTest, WithoutADaemonNothingFailsAndALaterDaemonGetsTheNode) {
  ASSERT_TRUE(session_.Prepare());
  ASSERT_GE(PellucamOpen(), 0);
  EXPECT_EQ(Push(Picture(), 400000), S_OK);
  EXPECT_EQ(Users(), 0);
  uint32_t count = 99;
  EXPECT_EQ(PellucamGetActualOutputVideoFormatList(nullptr, &count), S_OK);
  EXPECT_EQ(count, 0u);
  ASSERT_TRUE(session_.Start()) << session_.error();
  EXPECT_TRUE(session_.WaitForNode(node_, 8000));
}

TEST_F(PipeWireCameraTest, TheSettingTurnsTheNodeOff) {
  ASSERT_TRUE(session_.Start()) << session_.error();
  setenv("PELLUCAM_PIPEWIRE", "0", 1);
  ASSERT_GE(PellucamOpen(), 0);
  EXPECT_EQ(Push(Picture(), 400000), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(session_.WaitForNode(node_, 0));
}

}  // namespace

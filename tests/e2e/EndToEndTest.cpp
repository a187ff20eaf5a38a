// The shared library as a host drives it, with its real components, read from a second
// process by pellucam-view: what a program opening the virtual camera sees.
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/KvxApi.h"
#include "compositing/EffectObject.h"
#include "platform/Nimbrel.h"
#include "platform/Result.h"
#include "tests/e2e/ReadPng.h"
#include "tests/e2e/TestPicture.h"
#include "tests/support/ClipWriter.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/ProcessHelpers.h"

namespace {

using Picture = ViewerFrame;

std::string FrameFile(const std::string& dir, int n) {
  char name[32];
  std::snprintf(name, sizeof(name), "/frame-%06d.png", n);
  return dir + name;
}

// Starts pellucam-view with `args`; while it runs, `drive` is called every 50 ms. Returns its
// exit status (-1 when it had to be stopped after 8 s).
int RunViewer(const std::vector<std::string>& args, const std::function<void()>& drive) {
  std::vector<std::string> all = {KVX_PELLUCAM_VIEW};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -2;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    drive();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs pellucam-view with `args` through the shell and returns what it prints.
std::string RunViewerLine(const std::string& args, int* status) {
  return RunCommand(std::string(KVX_PELLUCAM_VIEW) + " " + args, status);
}

// The frame rate a Y4M stream states in its header ("F30000:1001"), or 0.
double Y4mRate(const std::string& stream) {
  const size_t f = stream.find(" F");
  if (f == std::string::npos || f > stream.find('\n')) return 0.0;
  unsigned num = 0, den = 0;
  if (std::sscanf(stream.c_str() + f, " F%u:%u", &num, &den) != 2 || den == 0) return 0.0;
  return static_cast<double>(num) / den;
}

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string ns = "kvxe2e" + std::to_string(getpid()) + "x" + std::to_string(++counter_);
    setenv("PELLUCAM_NAMESPACE", ns.c_str(), 1);
    setenv("PELLUCAM_PIPEWIRE", "0", 1);  // the PipeWire tests start a session of their own
    setenv("NIMBREL_TEST_PATTERN", "1", 1);
    uintptr_t window = 0;
    ASSERT_EQ(KVX_Initialize(&window), S_OK);
  }
  void TearDown() override {
    EXPECT_EQ(KVX_Release(), S_OK);
    unsetenv("NIMBREL_TEST_PATTERN");
  }
  // The test-pattern camera from the device list, or false when it is not listed.
  static bool FindTestPattern(SourceDescriptor* pattern) {
    const uint8_t selector[8] = {};
    const int32_t count = KVX_GetDevNum(selector);
    if (count < 1) return false;
    std::vector<SourceDescriptor> list(count);
    int32_t n = count;
    if (KVX_EnumDev(selector, &n, reinterpret_cast<uintptr_t>(list.data())) != S_OK || n != count)
      return false;
    for (const auto& d : list) {
      NimbrelDeviceArea area;
      std::memcpy(&area, d.deviceArea, sizeof(area));
      if (std::u16string(area.devicePath) == kNimbrelTestPatternPath) {
        *pattern = d;
        return true;
      }
    }
    return false;
  }
  // Finds the built-in test-pattern camera among the devices, selects it and plays it.
  static void PlayTestPattern() {
    SourceDescriptor pattern{};
    ASSERT_TRUE(FindTestPattern(&pattern));
    int32_t kind = kSourceCaptureDevice;
    ASSERT_EQ(KVX_SelectSource(&kind, &pattern), S_OK);
    ASSERT_EQ(KVX_Run(), S_OK);
  }
  static int32_t Select(int32_t kind, const std::string& path) {
    SourceDescriptor d{};
    for (size_t i = 0; i < path.size() && i + 1 < kSourcePathCapacity; ++i)
      d.path[i] = static_cast<char16_t>(path[i]);
    return KVX_SelectSource(&kind, &d);
  }
  // The number of the clip frame the camera shows now, read from a snapshot (-1: none).
  static int ShownFrameNumber() {
    std::vector<uint8_t> pixels(320 * 240 * 4, 0);
    ImageDescriptor image;
    PixelHeader header;
    KvxInitImage(&image, &header, pixels.data(), 320, 240, 320 * 4, 0);
    EXPECT_EQ(KVX_DoSnapShot(&image), S_OK);
    return ReadFrameNumber(image);
  }
  TempDir dir;
  static inline int counter_ = 0;
};

}  // namespace

TEST_F(EndToEndTest, ASelectedPictureReachesAnotherProcessUprightAndInItsColours) {
  WriteFile(dir.Path("p.png"), EncodePng(
                                   kTestPictureWidth, kTestPictureHeight,
                                   [](int x, int y) {
                                     const TestPictureColour c = TestPicturePixel(x, y);
                                     return Rgba{c.r, c.g, c.b, 255};
                                   },
                                   false));
  ASSERT_EQ(Select(kSourceStillImage, dir.Path("p.png")), S_OK);
  const std::string out = dir.Path("frames");
  mkdir(out.c_str(), 0700);
  int status =
      RunViewer({"--size", "320x240", "--frames", "1", "--png", out, "--timeout", "4000"}, [] { KVX_Run(); });
  ASSERT_EQ(status, 0);
  Picture frame;
  ASSERT_TRUE(ReadPng(out + "/frame-000001.png", frame));
  ExpectTheTestPicture(frame);
}

TEST_F(EndToEndTest, TheTestPatternCameraPlaysAtTheSizeTheClientAsksFor) {
  ASSERT_NO_FATAL_FAILURE(PlayTestPattern());
  EXPECT_EQ(KVX_GetSrcFps(), 15.0);  // the rate nearest 15 that the camera offers

  const std::string out = dir.Path("frames");
  mkdir(out.c_str(), 0700);
  int connected = 0;
  int status = RunViewer({"--size", "640x480", "--frames", "12", "--png", out, "--timeout", "4000"},
                         [&] { connected = std::max(connected, KVX_GetAppConnNum()); });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(connected, 1);
  Picture first, last;
  ASSERT_TRUE(ReadPng(out + "/frame-000001.png", first));
  ASSERT_TRUE(ReadPng(out + "/frame-000012.png", last));
  EXPECT_EQ(first.width, 640);
  EXPECT_EQ(first.height, 480);
  EXPECT_NE(first.rgba, last.rgba);  // the bars move
  KVX_Stop();
}

TEST_F(EndToEndTest, AMediaFilePlaysToItsEndAndThenTheLogoShows) {
  // Two seconds at 25 frames a second.
  ClipSpec spec{"mpeg4", "mp4", 320, 240, 25, 1, 50};
  ASSERT_TRUE(WriteClip(dir.Path("clip.mp4"), spec));
  EXPECT_EQ(KVX_IsMediaSupport(u"/nonexistent.mp4"), 0);
  ASSERT_EQ(Select(kSourceMediaFile, dir.Path("clip.mp4")), S_OK);
  EXPECT_EQ(KVX_GetSrcFps(), 25.0);
  ASSERT_EQ(KVX_Run(), S_OK);

  const std::string out = dir.Path("frames");
  mkdir(out.c_str(), 0700);
  ASSERT_EQ(RunViewer({"--size", "320x240", "--frames", "8", "--png", out, "--timeout", "4000"}, [] {}), 0);
  Picture first, last;
  ASSERT_TRUE(ReadPng(out + "/frame-000001.png", first));
  ASSERT_TRUE(ReadPng(out + "/frame-000008.png", last));
  EXPECT_NE(first.rgba, last.rgba);  // the picture moves

  int32_t position = -1, duration = -1;
  ASSERT_EQ(KVX_GetPlayTime(&position, &duration), S_OK);
  EXPECT_GE(duration, 1900);
  EXPECT_LE(duration, 2100);
  // At the end the engine stops by itself and reports the duration as the position.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    KVX_GetPlayTime(&position, &duration);
    if (position == duration) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(position, duration);
  KVX_Close();
}

// A client that asks for another size while a clip is paused gets the paused frame at its
// size; the clip neither moves on nor reports another position.
TEST_F(EndToEndTest, APausedClipKeepsItsFrameAndPositionWhenTheCameraSizeChanges) {
  ClipSpec spec{"mpeg4", "mp4", 320, 240, 25, 1, 75};
  ASSERT_TRUE(WriteClip(dir.Path("clip.mp4"), spec));
  ASSERT_EQ(Select(kSourceMediaFile, dir.Path("clip.mp4")), S_OK);
  ASSERT_EQ(KVX_Run(), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_EQ(KVX_Pause(), S_OK);

  int32_t paused = -1, duration = -1;
  ASSERT_EQ(KVX_GetPlayTime(&paused, &duration), S_OK);
  const int number = ShownFrameNumber();
  ASSERT_GE(number, 0);

  const std::string out = dir.Path("frames");
  mkdir(out.c_str(), 0700);
  // 30 frames at the clip's rate outlast two of the engine's 500 ms polls of the size.
  ASSERT_EQ(RunViewer({"--size", "640x480", "--frames", "30", "--png", out, "--timeout", "4000"}, [] {}), 0);
  Picture frame;
  ASSERT_TRUE(ReadPng(FrameFile(out, 30), frame));
  EXPECT_EQ(frame.width, 640);
  int32_t position = -1;
  ASSERT_EQ(KVX_GetPlayTime(&position, &duration), S_OK);
  EXPECT_EQ(position, paused);
  EXPECT_EQ(ShownFrameNumber(), number);
  KVX_Close();
}

// KVX_EnumDev's answers, case by case as its header lists them.
TEST_F(EndToEndTest, EnumDevAnswersAsItsHeaderSays) {
  const uint8_t selector[8] = {};
  const int32_t devices = KVX_GetDevNum(selector);
  ASSERT_GE(devices, 1);  // the test pattern at least
  std::vector<SourceDescriptor> list(static_cast<size_t>(devices));
  const auto listed = reinterpret_cast<uintptr_t>(list.data());
  struct Case {
    const char* name;
    int32_t count;
    uintptr_t list;
    int32_t result, countAfter;
  };
  const Case cases[] = {{"only the number", 0, 0, S_OK, devices},
                        {"the whole list", devices, listed, S_OK, devices},
                        {"an array too small", devices - 1, listed, E_OUTOFMEMORY, devices},
                        {"no array for a capacity", 5, 0, E_POINTER, devices},
                        {"a negative count", -1, listed, E_INVALIDARG, 0},
                        {"a very negative count", INT32_MIN, 0, E_INVALIDARG, 0}};
  for (const Case& c : cases) {
    int32_t count = c.count;
    EXPECT_EQ(KVX_EnumDev(selector, &count, c.list), c.result) << c.name;
    EXPECT_EQ(count, c.countAfter) << c.name;
  }
  const uint8_t unknown[8] = {9};
  int32_t count = 4;
  EXPECT_EQ(KVX_EnumDev(unknown, &count, listed), E_INVALIDARG);
  EXPECT_EQ(count, 0);
}

// KVX_Seek's answers as its header gives them: a negative position is refused and changes
// nothing; a seek while stopped shows the frame there and answers 0 while the position reads
// the duration (as always while stopped) until KVX_Run plays on from the frame sought.
TEST_F(EndToEndTest, SeekAnswersAsItsHeaderSays) {
  ClipSpec spec{"mpeg4", "mp4", 320, 240, 25, 1, 75};
  ASSERT_TRUE(WriteClip(dir.Path("clip.mp4"), spec));
  ASSERT_EQ(Select(kSourceMediaFile, dir.Path("clip.mp4")), S_OK);

  ASSERT_EQ(KVX_Stop(), S_OK);
  const int32_t sought = 2000;
  ASSERT_EQ(KVX_Seek(&sought), S_OK);
  EXPECT_EQ(ShownFrameNumber(), 50);  // 2 s at 25 frames a second
  int32_t position = -1, duration = -1;
  ASSERT_EQ(KVX_GetPlayTime(&position, &duration), S_OK);
  EXPECT_EQ(position, duration);

  const int32_t negative = -500;
  EXPECT_EQ(KVX_Seek(&negative), E_INVALIDARG);
  EXPECT_EQ(ShownFrameNumber(), 50);

  ASSERT_EQ(KVX_Run(), S_OK);
  ASSERT_EQ(KVX_Pause(), S_OK);
  ASSERT_EQ(KVX_GetPlayTime(&position, &duration), S_OK);
  EXPECT_GE(position, sought);
  EXPECT_LT(position, duration);
  EXPECT_GE(ShownFrameNumber(), 50);
  KVX_Close();
}

TEST_F(EndToEndTest, AClientOnlyEverSeesComposedFrames) {
  // A client that waits before anything plays: no logo picture exists here, so the first frame
  // it gets must be the clip's, never an unwritten one.
  ClipSpec spec{"mpeg4", "mp4", 320, 240, 25, 1, 50};
  ASSERT_TRUE(WriteClip(dir.Path("clip.mp4"), spec));
  const std::string out = dir.Path("frames");
  mkdir(out.c_str(), 0700);
  bool started = false;
  const int status =
      RunViewer({"--size", "320x240", "--frames", "4", "--png", out, "--timeout", "4000"}, [&] {
        if (started || KVX_GetAppConnNum() < 1) return;
        started = true;
        ASSERT_EQ(Select(kSourceMediaFile, dir.Path("clip.mp4")), S_OK);
        ASSERT_EQ(KVX_Run(), S_OK);
      });
  ASSERT_EQ(status, 0);
  for (int n = 1; n <= 4; ++n) {
    Picture frame;
    ASSERT_TRUE(ReadPng(FrameFile(out, n), frame));
    // The clip's lower half is mid grey; an unwritten frame is black.
    EXPECT_GT(frame.Mean(frame.height * 3 / 4, frame.height), 100.0) << "frame " << n;
  }
  KVX_Close();
}

TEST_F(EndToEndTest, AWideClipIsLetterboxedOnAFourByThreeCamera) {
  // 16:9 on 320 x 240: the picture is 320 x 180, with 30 black rows above and below.
  ClipSpec spec{"mpeg4", "mp4", 320, 180, 25, 1, 25};
  ASSERT_TRUE(WriteClip(dir.Path("wide.mp4"), spec));
  ASSERT_EQ(Select(kSourceMediaFile, dir.Path("wide.mp4")), S_OK);
  ASSERT_EQ(KVX_Run(), S_OK);
  const std::string out = dir.Path("frames");
  mkdir(out.c_str(), 0700);
  ASSERT_EQ(RunViewer({"--size", "320x240", "--frames", "2", "--png", out, "--timeout", "4000"}, [] {}), 0);
  Picture frame;
  ASSERT_TRUE(ReadPng(FrameFile(out, 2), frame));
  EXPECT_LT(frame.Mean(0, 26), 8.0) << "the band above the picture";
  EXPECT_LT(frame.Mean(214, 240), 8.0) << "the band below";
  EXPECT_GT(frame.Mean(150, 200), 100.0) << "the picture's grey lower half";
  KVX_Close();
}

// A picture of one colour stays that colour within a level however it is zoomed: decoded
// larger for the zoom (twofold, then a width that is no whole ratio) and cropped at ratios that
// stretch it by a little.
TEST_F(EndToEndTest, AFlatPictureKeepsItsColourUnderTheZoom) {
  const Rgba colour{240, 200, 131, 255};
  WriteFile(dir.Path("flat.png"), EncodePng(
                                      160, 120, [&](int, int) { return colour; }, false));
  ASSERT_EQ(Select(kSourceStillImage, dir.Path("flat.png")), S_OK);
  const uint8_t selector[8] = {};
  const ZoomRect zooms[] = {{0, 0, 320, 240},   {80, 60, 240, 180}, {82, 62, 237, 178}, {10, 7, 310, 232},
                            {53, 40, 266, 200}, {0, 0, 319, 239},   {100, 0, 213, 240}, {0, 0, 320, 240}};
  std::vector<uint8_t> pixels(320 * 240 * 4);
  ImageDescriptor image;
  PixelHeader header;
  KvxInitImage(&image, &header, pixels.data(), 320, 240, 320 * 4, 1);
  for (const ZoomRect& zoom : zooms) {
    SCOPED_TRACE(std::to_string(zoom.left) + "," + std::to_string(zoom.top) + "," +
                 std::to_string(zoom.right) + "," + std::to_string(zoom.bottom));
    ASSERT_EQ(KVX_SetDigitalZoom(&zoom), S_OK);
    (void)KVX_GetDevNum(selector);  // answered once the zoomed frame is out
    std::fill(pixels.begin(), pixels.end(), uint8_t{0});
    ASSERT_EQ(KVX_DoSnapShot(&image), S_OK);
    for (size_t i = 0; i < pixels.size(); i += 4) {
      ASSERT_NEAR(pixels[i], colour.b, 1) << "pixel " << i / 4;
      ASSERT_NEAR(pixels[i + 1], colour.g, 1) << "pixel " << i / 4;
      ASSERT_NEAR(pixels[i + 2], colour.r, 1) << "pixel " << i / 4;
    }
  }
}

TEST_F(EndToEndTest, TheCameraKeepsItsRateWhileTheHostRendersASlowPreview) {
  // The test-pattern camera at 15 frames a second, every frame different; the host draws its
  // preview back to back with an effect that takes 200 ms a frame.
  class SlowPreview : public EffectObject {
   public:
    int32_t Process(int32_t, int32_t*, EffectFrameSet*) override {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return 1;
    }
  } slow;
  ASSERT_NO_FATAL_FAILURE(PlayTestPattern());
  ASSERT_EQ(KVX_BeginPreview(160, 120), S_OK);
  std::atomic<bool> stop{false};
  std::thread host([&] {
    ImageDescriptor image{};
    while (!stop.load()) KVX_GetPreviewFrame(&slow, &image);
  });

  const std::string out = dir.Path("frames");
  mkdir(out.c_str(), 0700);
  const auto begin = std::chrono::steady_clock::now();
  const int status =
      RunViewer({"--size", "320x240", "--frames", "30", "--png", out, "--timeout", "4000"}, [] {});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  stop = true;
  host.join();
  KVX_EndPreview();
  KVX_Stop();
  ASSERT_EQ(status, 0);
  // Frames the camera made, not repeats: each differs from the one before.
  int distinct = 0;
  Picture previous;
  for (int f = 1; f <= 30; ++f) {
    Picture frame;
    ASSERT_TRUE(ReadPng(FrameFile(out, f), frame));
    if (frame.rgba != previous.rgba) ++distinct;
    previous = std::move(frame);
  }
  // Generous on a loaded machine: half the camera's rate (a stalled camera gave 2.7).
  EXPECT_GE(distinct / seconds, 7.0) << distinct << " distinct frames in " << seconds << " s";
}

// A picture is published once; a client that comes later still gets it at once and then at
// the camera's rate (a picture's rate is 10 frames a second).
TEST_F(EndToEndTest, AStillPictureReachesAClientThatJoinsLateAtTheCamerasRate) {
  WriteFile(dir.Path("p.png"), EncodePng(
                                   320, 240,
                                   [](int, int y) {
                                     return y < 120 ? Rgba{0, 200, 0, 255} : Rgba{200, 0, 200, 255};
                                   },
                                   false));
  ASSERT_EQ(Select(kSourceStillImage, dir.Path("p.png")), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // long after its one frame
  const auto start = std::chrono::steady_clock::now();
  int status = -1;
  const std::string stream = RunViewerLine("--size 320x240 --frames 15 --timeout 4000 --y4m -", &status);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(status, 0);
  EXPECT_DOUBLE_EQ(Y4mRate(stream), 10.0);
  EXPECT_EQ(stream.size(), stream.find('\n') + 1 + 15 * (6 + 320 * 240 * 3 / 2));
  // 15 frames at 10 a second take about 1.5 s; a client left waiting for a frame newer than
  // the picture would get none at all.
  EXPECT_LT(seconds, 6.0);
}

// Whether this is the copy of the program that sits beside a Logo.jpg (with-logo/): only there
// does the camera have a logo to show.
bool BesideALogo() {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return false;
  const std::string program(self, static_cast<size_t>(n));
  return access((program.substr(0, program.rfind('/') + 1) + "Logo.jpg").c_str(), R_OK) == 0;
}

// The logo is shown once when playback stops; it too goes on at the camera's rate, here the
// engine's first interval of 60 ms.
TEST_F(EndToEndTest, TheLogoReachesAClientThatJoinsLateAtTheCamerasRate) {
  if (!BesideALogo()) GTEST_SKIP() << "runs from the copy beside a logo";
  ASSERT_EQ(KVX_Stop(), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = -1;
  const std::string stream = RunViewerLine("--size 320x240 --frames 10 --timeout 4000 --y4m -", &status);
  ASSERT_EQ(status, 0);
  EXPECT_NEAR(Y4mRate(stream), 1000.0 / 60.0, 0.01);
}

// With nothing but KVX_Initialize called, a client gets the logo and so does a snapshot.
TEST_F(EndToEndTest, TheLogoReachesAClientFromTheStart) {
  if (!BesideALogo()) GTEST_SKIP() << "runs from the copy beside a logo";
  const std::string out = dir.Path("frames");
  mkdir(out.c_str(), 0700);
  ASSERT_EQ(RunViewer({"--size", "320x240", "--frames", "1", "--png", out, "--timeout", "4000"}, [] {}), 0);
  Picture frame;
  ASSERT_TRUE(ReadPng(out + "/frame-000001.png", frame));
  EXPECT_GT(frame.Mean(0, frame.height), 20.0);  // the logo, not an unwritten frame

  std::vector<uint8_t> pixels(320 * 240 * 4, 0);
  ImageDescriptor image;
  PixelHeader header;
  KvxInitImage(&image, &header, pixels.data(), 320, 240, 320 * 4, 1);
  ASSERT_EQ(KVX_DoSnapShot(&image), S_OK);
  for (int y : {60, 120, 180}) {
    for (int x = 0; x < 320; ++x) {
      const uint8_t* p = &pixels[(static_cast<size_t>(y) * 320 + x) * 4];
      const uint8_t* q = frame.At(x, y);
      ASSERT_NEAR(p[2], q[0], 8) << x << "," << y;  // the frame the client got
      ASSERT_NEAR(p[0], q[2], 8) << x << "," << y;
    }
  }
}

// The Y4M stream states the rate the camera delivers at, which follows the source's.
TEST_F(EndToEndTest, TheY4mRateFollowsTheSourcesRate) {
  ASSERT_NO_FATAL_FAILURE(PlayTestPattern());
  const double sourceRate = KVX_GetSrcFps();
  ASSERT_GT(sourceRate, 0.0);
  int status = -1;
  const std::string stream = RunViewerLine("--size 320x240 --frames 20 --timeout 4000 --y4m -", &status);
  ASSERT_EQ(status, 0);
  // The engine paces in whole milliseconds: 15 frames a second is a 66 ms interval.
  EXPECT_NEAR(Y4mRate(stream), sourceRate, sourceRate * 0.02);
  KVX_Stop();
}

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <png.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "components/pellucam/PellucamClient.h"
#include "components/pellucam/PellucamLayout.h"
#include "compositing/FrameBuffer.h"
#include "output/VirtualCameraOutput.h"
#include "platform/ComponentTable.h"
#include "platform/NamedEvent.h"
#include "platform/Pellucam.h"
#include "platform/SharedMemory.h"
#include "tests/pellucam/TestPictures.h"
#include "tests/support/LoopbackDevice.h"
#include "tests/support/ProcessHelpers.h"

namespace {

std::string View() { return PELLUCAM_VIEW_PATH; }

// The command line that interrupts the view after `seconds`, as Ctrl-C would. --foreground: the
// interrupt goes to the view once; by default timeout also sends it to its whole process group,
// and such a second interrupt, landing while the leak checker stopped the exiting view's threads
// for its check, left the view stuck (once, on a loaded machine). A view still running 30 s
// later is killed, and the test fails.
std::string InterruptAfter(const char* seconds) {
  return std::string("timeout --foreground --preserve-status -k 30 -s INT ") + seconds + " ";
}

// The test process is the producer: it publishes 320 x 240 frames, rows bottom-up, the
// picture's top half red and its bottom half blue, stating 25 frames a second, until the
// fixture ends.
class ViewTest : public ::testing::Test {
 protected:
  // In units of 100 ns: 10,000,000 / 400,000 gives 25 frames a second, the rate that the header
  // and stats tests look for.
  static constexpr int64_t kTimePerFrame = 400000;
  // The thread starts last, so its first push finds the camera open.
  void SetUp() override {
    UseOwnNamespace();
    InstallRealPellucam();
    ASSERT_GE(PellucamOpen(), 0);
    pusher_ = std::thread([this] { Push(); });
  }
  // The thread is joined before the camera closes, so no push can overlap the close or the removal
  // of the installed component.
  void TearDown() override {
    stop_.store(true);
    pusher_.join();
    PellucamClose();
    Component<PellucamApi>::Install(nullptr);
  }

 private:
  // A positive biHeight marks the rows as bottom-up, and at 32 bits a pixel a frame is 320 * 240 *
  // 4 = 307200 bytes. The 3 ms sleep offers frames far more often than the stated 25 a second, and
  // lets the loop notice stop_ soon after TearDown sets it.
  void Push() {
    constexpr int kW = 320;
    constexpr int kH = 240;
    const std::vector<uint8_t> pixels = RedOverBlue(kW, kH);
    VideoFormatRecord format{};
    format.bmiHeader.biWidth = kW;
    format.bmiHeader.biHeight = kH;
    format.bmiHeader.biBitCount = 32;
    format.AvgTimePerFrame = kTimePerFrame;
    while (!stop_.load()) {
      // The producer goes on offering frames whatever the camera answers, as a host would.
      (void)PellucamSetImageData(&format, pixels.data(), static_cast<uint32_t>(pixels.size()));
      usleep(3000);
    }
  }

  // Written by the test's thread and read by the pusher, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread pusher_;
};

struct StreamCase {
  const char* size;
  const char* expected;  // what ffprobe reads: width,height,frames
};

class Y4mStreamTest : public ViewTest, public ::testing::WithParamInterface<StreamCase> {};

// A pipeline's status is that of its last command, so status speaks for ffprobe. The viewer itself
// is judged by the five frames that -count_frames makes ffprobe decode.
TEST_P(Y4mStreamTest, FfprobeReadsTheSizeAndFrameCount) {
  int status = -1;
  const std::string out =
      RunCommand(View() + " --size " + GetParam().size +
                     " --frames 5 --y4m - | ffprobe -v error -count_frames -select_streams v:0"
                     " -show_entries stream=width,height,nb_read_frames -of csv=p=0 -",
                 &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, std::string(GetParam().expected) + "\n");
}

// The source's own size, half of it, and a size with two odd sides and another aspect. A frame
// whose length disagreed with the stream's header would upset ffprobe's count.
INSTANTIATE_TEST_SUITE_P(Sizes, Y4mStreamTest,
                         ::testing::Values(StreamCase{"320x240", "320,240,5"},
                                           StreamCase{"160x120", "160,120,5"},
                                           StreamCase{"75x51", "75,51,5"}));

TEST_F(ViewTest, FfmpegDecodesTheY4mStreamTheRightWayUpInItsColours) {
  int status = -1;
  const std::string rgb = RunCommand(View() +
                                         " --size 32x16 --frames 1 --y4m - | ffmpeg -v error -i - "
                                         "-f rawvideo -pix_fmt rgb24 -",
                                     &status);
  EXPECT_EQ(status, 0);
  // Three bytes a pixel make 1536 bytes. This has to hold before the fixed offsets below are read.
  ASSERT_EQ(rgb.size(), 32u * 16u * 3u);
  // The trip through YUV shifts colours a little, so 12 steps either way are allowed. The cast
  // matters where char is signed: 0xE0 would otherwise read as -32.
  auto near = [](char got, int want) { return std::abs(static_cast<uint8_t>(got) - want) <= 12; };
  const char* top = &rgb[0];
  // The first pixel of the last of 16 rows, at byte 15 * 32 * 3 = 1440. In an upside-down picture
  // it would be red.
  const char* bottom = &rgb[(15 * 32) * 3];
  EXPECT_TRUE(near(top[0], 0xE0) && near(top[1], 0x10) && near(top[2], 0x10));
  EXPECT_TRUE(near(bottom[0], 0x10) && near(bottom[1], 0x10) && near(bottom[2], 0xE0));
}

// PNG is lossless and the size equals the source's, so the colours are compared exactly, unlike in
// the ffmpeg test.
TEST_F(ViewTest, PngFramesShowThePictureTheRightWayUp) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char dir[] = "/tmp/kvx_view_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  int status = -1;
  RunCommand(View() + " --size 320x240 --frames 2 --png " + dir, &status);
  EXPECT_EQ(status, 0);
  for (const char* name : {"/frame-000001.png", "/frame-000002.png"}) {
    const std::string path = std::string(dir) + name;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << path;
    // Set between the two libpng calls: the first fills in the file's own format, and this one
    // makes the second deliver 8-bit RGB. PNG_IMAGE_SIZE depends on it too, here 320 * 240 * 3 =
    // 230400 bytes.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    EXPECT_EQ(image.width, 320u);
    EXPECT_EQ(image.height, 240u);
    const uint8_t* top = &rgb[0];
    const uint8_t* bottom = &rgb[(239 * 320) * 3];
    EXPECT_EQ(top[0], 0xE0);  // red at the top
    EXPECT_EQ(top[2], 0x10);
    EXPECT_EQ(bottom[0], 0x10);
    EXPECT_EQ(bottom[2], 0xE0);  // blue at the bottom
    // rmdir removes only an empty folder, so the frames go first.
    unlink(path.c_str());
  }
  rmdir(dir);
}

// The Y4M header states the camera's rate (which comes with its frames) unless --fps says
// otherwise.
TEST_F(ViewTest, TheY4mStreamStatesTheCamerasRateOrTheOneAskedFor) {
  // The spaces round each rate make the search match a whole header field, not part of a longer
  // one.
  const std::pair<const char*, const char*> cases[] = {{"", " F25:1 "}, {" --fps 12", " F12:1 "}};
  for (const auto& [args, rate] : cases) {
    int status = -1;
    const std::string out =
        RunCommand(View() + " --size 16x16 --frames 1 --y4m -" + args + " | head -c 64", &status);
    EXPECT_EQ(status, 0) << args;
    // On failure only the header line is printed, since binary frame data follows it.
    EXPECT_NE(out.find(rate), std::string::npos) << args << ": " << out.substr(0, out.find('\n'));
  }
}

// A reader that stops reading (ffmpeg -t, head) ends the stream; that is no error.
TEST_F(ViewTest, AReaderThatClosesThePipeEndsTheViewNormally) {
  int status = -1;
  // PIPESTATUS exists in bash, and the single quotes keep the outer shell from expanding it. With
  // no --frames the view runs until head has its 100000 bytes and closes the pipe. The echoed
  // number is the view's own exit status, and a complaint on its error stream would land in out
  // and break the comparison.
  const std::string out = RunCommand("bash -c '" + View() +
                                         " --size 64x64 --y4m - | head -c 100000 > /dev/null; "
                                         "echo ${PIPESTATUS[0]}' 2>&1",
                                     &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "0\n");
}

TEST_F(ViewTest, PngFramesGoIntoAFolderItMakesOrTheReasonIsSaid) {
  char dir[] = "/tmp/kvx_view_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string nested = std::string(dir) + "/a/b";
  int status = -1;
  RunCommand(View() + " --size 32x32 --frames 1 --png " + nested, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(access((nested + "/frame-000001.png").c_str(), R_OK), 0);
  // A folder that cannot be made: under a file.
  const std::string file = std::string(dir) + "/file";
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  const std::string message =
      RunCommand(View() + " --size 32x32 --frames 1 --png " + file + "/x 2>&1", &status);
  // A failure while running gives 1; a refused command line gives 2, as BadCommandLinesAreRefused
  // checks.
  EXPECT_EQ(status, 1);
  EXPECT_NE(message.find(file + "/x"), std::string::npos) << message;
  EXPECT_NE(message.find("Not a directory"), std::string::npos) << message;
  RunCommand("rm -rf " + std::string(dir), &status);
}

TEST_F(ViewTest, WithoutAnOutputItSaysItOnlyReads) {
  int status = -1;
  const std::string out = RunCommand(View() + " --size 32x32 --frames 3 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("reading 32x32 frames only"), std::string::npos) << out;
  EXPECT_NE(out.find("read 3 frames at 25/1 frames a second"), std::string::npos) << out;
}

// A viewer that cannot open the camera says why: every client slot taken, or no camera of
// this user in this namespace.
TEST_F(ViewTest, AViewerTurnedAwaySaysWhy) {
  std::vector<std::unique_ptr<PellucamClient>> holders;
  for (uint32_t i = 0; i < kPellucamClientSlots; ++i) {
    holders.push_back(PellucamClient::Open());
    ASSERT_TRUE(holders.back()) << "client " << i;
  }
  int status = -1;
  std::string out = RunCommand(View() + " --size 32x32 --frames 1 --timeout 300 2>&1", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("all 16 of its client slots are taken"), std::string::npos) << out;
  holders.clear();
  out = RunCommand("PELLUCAM_NAMESPACE=kvxtest_nobody_" + std::to_string(getpid()) + " " + View() +
                       " --size 32x32 --frames 1 --timeout 300 2>&1",
                   &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("no camera of this user to open"), std::string::npos) << out;
}

// The rate lines: each gives the rate over its period and the count since the first frame, and
// the counts of two lines differ by the frames of the later line's period.
TEST_F(ViewTest, StatsLinesGiveThePeriodsRateAndTheCountSinceTheStart) {
  int status = -1;
  const std::string out =
      RunCommand(InterruptAfter("3.5") + View() + " --size 16x16 --stats 1 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  struct Line {
    double rate;
    unsigned long long frames;
    double span;
    unsigned long long total;
    double seconds;
  };
  std::vector<Line> lines;
  size_t at = 0;
  while ((at = out.find("pellucam-view: ", at)) != std::string::npos) {
    Line l{};
    if (std::sscanf(out.c_str() + at,
                    "pellucam-view: %lf frames a second (%llu in %lf s); %llu frames in %lf s", &l.rate,
                    &l.frames, &l.span, &l.total, &l.seconds) == 5) {
      lines.push_back(l);
    }
    at += 15;
  }
  ASSERT_GE(lines.size(), 2u) << out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    EXPECT_GT(l.frames, 0u);
    EXPECT_GE(l.span, 1.0);
    // The span is printed to 10 ms, the rate from the exact span.
    const double rate = static_cast<double>(l.frames) / l.span;
    EXPECT_NEAR(l.rate, rate, rate * 0.006 + 0.051);
    if (i == 0) continue;
    EXPECT_EQ(l.total - lines[i - 1].total, l.frames);
    EXPECT_NEAR(l.seconds - lines[i - 1].seconds, l.span, 0.011);
  }
}

// Another process removes the camera's shared memory while the view reads it: the producer
// makes the camera anew at its next poll and the view opens it again and reads on.
TEST_F(ViewTest, AViewOpensTheCameraAgainWhenItIsMadeAnew) {
  auto clients = [] {
    int32_t n = -1;
    return PellucamUsingCheck(&n) < 0 ? -1 : n;
  };
  int status = -1;
  std::string out;
  std::thread view(
      [&] { out = RunCommand(InterruptAfter("3") + View() + " --size 16x16 --timeout 2500 2>&1", &status); });
  auto waitForAClient = [&] {
    for (int i = 0; i < 300 && clients() < 1; ++i) usleep(10000);
    return clients() >= 1;
  };
  ASSERT_TRUE(waitForAClient());
  SharedMemory::Unlink(SharedObjectName(kPellucamSegmentName));
  uint32_t count = 0;
  (void)PellucamGetActualOutputVideoFormatList(nullptr, &count);  // the poll that makes it anew
  EXPECT_TRUE(waitForAClient()) << "the view came back";
  view.join();
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("the camera was made anew; opening it again"), std::string::npos) << out;
}

// Viewers started together share the service event; none complains.
TEST_F(ViewTest, ViewersStartedTogetherAllGoQuietly) {
  int status = -1;
  std::string line;
  for (int i = 0; i < 6; ++i) line += View() + " --size 16x16 --frames 2 2>&1 & ";
  // grep -c prints 0 but exits with 1 when nothing matches, so status is not checked here.
  const std::string out = RunCommand("bash -c '" + line + "wait' | grep -c \"service event\"", &status);
  EXPECT_EQ(out, "0\n");
}

// The view stands in for the camera's service: the output finds the event it created, and
// the view reads the frames pushed under it.
TEST(ViewServiceTest, TheOutputFindsTheViewsEventAndTheViewGetsItsFrames) {
  UseOwnNamespace();
  InstallRealPellucam();
  FILE* view = popen((View() + " --size 64x32 --frames 3 --y4m - > /dev/null").c_str(), "r");
  ASSERT_NE(view, nullptr);
  bool found = false;
  // Waits up to about 2 s for the view to create its event; each handle is dropped at once, as
  // only the event's existence matters.
  for (int i = 0; i < 200 && !found; ++i) {
    found = NamedEvent::Open(VirtualCameraOutput::kServiceEventName) != nullptr;
    if (!found) usleep(10 * 1000);
  }
  ASSERT_TRUE(found);
  {
    VirtualCameraOutput output;
    ASSERT_EQ(output.Open(), 1);
    FrameBuffer frame(64, 32);
    int pushed = 0;
    // Until the view has had its three frames and gone (bounded: it gives up after 5 s).
    while (NamedEvent::Open(VirtualCameraOutput::kServiceEventName) != nullptr && pushed < 5000) {
      EXPECT_EQ(output.PushFrame(&frame), S_OK);
      ++pushed;
      usleep(2000);
    }
    EXPECT_GE(pushed, 3);
  }
  // pclose waits for the program and returns a wait status, from which the exit code is taken.
  EXPECT_EQ(WEXITSTATUS(pclose(view)), 0);
  Component<PellucamApi>::Install(nullptr);
}

TEST(ViewHelpTest, HelpListsEveryOptionAndTheLoopbackSetup) {
  int status = -1;
  const std::string out = RunCommand(View() + " --help", &status);
  EXPECT_EQ(status, 0);
  for (const char* text :
       {"--size WxH", "--frames N", "--stats N", "--png DIR", "--y4m -", "--v4l2 /dev/videoN", "--format",
        "YUYV", "BGR32", "I420", "modprobe v4l2loopback exclusive_caps=1 card_label="}) {
    EXPECT_NE(out.find(text), std::string::npos) << text;
  }
}

TEST(ViewHelpTest, BadCommandLinesAreRefused) {
  // Among them a zero side, a missing height, a zero count, an option without its value and a
  // number with a trailing letter.
  for (const char* args : {"--size 0x10", "--size 640", "--size 4000x4000", "--frames 0", "--y4m out.y4m",
                           "--format MJPG", "--fps", "--stats 0", "--stats 1s", "--bogus"}) {
    int status = -1;
    RunCommand(View() + " " + args + " 2>/dev/null", &status);
    EXPECT_EQ(status, 2) << args;
  }
}

TEST_F(ViewTest, FeedsAV4l2LoopbackDevice) {
  const std::string device = LoopbackDevice();
  if (device.empty()) {
    GTEST_SKIP() << "no v4l2loopback device here; load one with "
                    "'modprobe v4l2loopback exclusive_caps=1 card_label=Pellucam' to run this test";
  }
  for (const char* format : {"YUYV", "BGR32", "I420"}) {
    int status = -1;
    // Both sides are odd, which tests the rounding in YUYV, where two pixels share chroma, and in
    // I420, where chroma is halved both ways.
    RunCommand(View() + " --size 321x241 --frames 3 --format " + format + " --v4l2 " + device, &status);
    EXPECT_EQ(status, 0) << format;
  }
}

}  // namespace

// kvxcam as a person runs it from a shell: the command lines it refuses (what it says and its
// exit status), sources that fail to open, the device list, how it ends, and its output on a
// terminal and in a pipe.
#include <glob.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "tests/kvxcam/ControlTestSupport.h"
#include "tests/kvxcam/KvxCamProcess.h"
#include "tests/support/ClipWriter.h"
#include "tests/support/PictureFixtures.h"

namespace {

// Runs the kvxcam program as a child process and judges it from outside, by its exit status, its
// two output streams and its HTTP API. Two tables drive the refusals: a command line that makes no
// sense ends with status 2, a source that does not open with status 1. RunKvxCam serves the runs
// that end by themselves, KvxCamProcess those that must be watched or interrupted while alive, and
// OnATerminal those whose output depends on a terminal's width. Runs that share a namespace
// compete for one camera, so tests that count or contest it choose the namespace themselves.
struct BadLine {
  std::vector<std::string> args;
  std::vector<std::string> said;  // what the message must name
};

class BadCommandLineTest : public ::testing::TestWithParam<BadLine> {};

// Each text is looked for on its own, so the message may be reworded or reordered as long as it
// still names the option, the value and what is allowed. Standard output must stay empty, because
// a refused line belongs on stderr alone.
TEST_P(BadCommandLineTest, IsRefusedWithTheOptionAndItsValuesAndExitStatus2) {
  const RunResult r = RunKvxCam(GetParam().args, {});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  for (const std::string& text : GetParam().said)
    EXPECT_NE(r.err.find(text), std::string::npos) << text << " in: " << r.err;
}

// Some rows are well formed and fail only on a limit: the zoom 0,0,20,15 lies inside 320x240, but
// 320 / 20 = 16 times is past the 8x allowed. Others are right alone and wrong in company, such as
// --port without --serve, and there the message must name the other option too.
INSTANTIATE_TEST_SUITE_P(
    Options, BadCommandLineTest,
    ::testing::Values(
        BadLine{{"--effect", "blur"},
                {"--effect", "\"blur\"", "none, mirror, gray, sepia, wave, tiles, softfocus"}},
        BadLine{{"--zoom", "1,2"}, {"--zoom", "left,top,right,bottom", "320x240"}},
        BadLine{{"--zoom", "100,100,50,200"}, {"--zoom", "0 <= left < right <= 320"}},
        BadLine{{"--zoom", "0,0,20,15"}, {"--zoom", "8x at most"}},
        BadLine{{"--tone", "0,500"}, {"--tone", "from 1 to 99"}},
        BadLine{{"--tone", "fifty"}, {"--tone", "brightness,contrast"}},
        BadLine{{"--device", "-3"}, {"--device", "\"-3\"", "from 0"}},
        BadLine{{"--seconds", "abc"}, {"--seconds", "\"abc\"", "whole number"}},
        BadLine{{"--seconds", "-1"}, {"--seconds"}}, BadLine{{"--media"}, {"--media needs a value", "PATH"}},
        BadLine{{"--picture", "a.png", "--media", "b.mp4"}, {"--picture, --media and --device", "only one"}},
        BadLine{{"--device", "0", "--device", "1"}, {"--device is given twice"}},
        BadLine{{"--port", "8000"}, {"--port", "--serve"}},
        BadLine{{"--address-file", "/tmp/address"}, {"--address-file", "--serve"}},
        BadLine{{"--serve", "--port", "70000"}, {"--port", "65535"}},
        BadLine{{"--serve", "--listen", "0.0.0.0"}, {"--listen", "every address"}},
        BadLine{{"--serve", "--listen", "my-laptop"}, {"--listen", "IPv4 or IPv6"}},
        BadLine{{"--v4l2-format", "MJPG"}, {"--v4l2-format", "YUYV, BGR32, I420"}},
        BadLine{{"--v4l2", "/dev/video9", "--v4l2-size", "4000x4000"}, {"--v4l2-size", "1920x1080"}},
        BadLine{{"--v4l2-size", "640x480"}, {"--v4l2-size", "--v4l2 DEVICE"}},
        BadLine{{"--list-devices", "--device", "0"}, {"--list-devices", "alone"}},
        BadLine{{"--fps", "0"}, {"--fps", "\"0\"", "from 1 to 120"}},
        BadLine{{"--fps", "30fps"}, {"--fps", "\"30fps\""}},
        BadLine{{"--enhance=yes"}, {"--enhance takes no value"}},
        BadLine{{"--frobnicate"}, {"unknown option", "--frobnicate", "--help"}}));

// Help that was asked for is a success: it goes to stdout with status 0, where a refused command
// line leaves stdout empty and ends with 2.
TEST(KvxCamHelpTest, HelpListsEveryOptionAndEffect) {
  const RunResult r = RunKvxCam({"--help"}, {});
  EXPECT_EQ(r.status, 0);
  for (const char* text :
       {"--picture PATH", "--media PATH", "--device INDEX", "--list-devices", "--effect NAME",
        "--zoom L,T,R,B", "--tone B,C", "--seconds N", "--serve", "--port N", "--listen ADDR",
        "--address-file PATH", "--v4l2 DEVICE", "--fps N", "wave", "tiles", "softfocus", "Exit status"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  }
}

struct FailingSource {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits or underscores.
  const char* name;
  std::vector<std::string> args;  // "DIR" stands for the test's folder
  // A leading "DIR" is replaced here as well, for messages that begin with the path.
  const char* said;
};

class FailingSourceTest : public ::testing::TestWithParam<FailingSource> {
 protected:
  // The files are made once for all rows, which only read them, so the rows can run in any order.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    WriteFile(dir_->Path("notes.txt"), {'h', 'e', 'l', 'l', 'o'});
    // Named as a picture and cut off after ten bytes, for the message that mentions damage.
    WriteFile(dir_->Path("broken.png"), {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0});
    // Three bytes are enough to be taken for a video stream but not to give its size, which is a
    // different failure from the text file's.
    WriteFile(dir_->Path("three.jpg"), {0xff, 0xd8, 0xff});
    WriteAudioOnly(dir_->Path("tone.wav"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir* dir_;
};
TempDir* FailingSourceTest::dir_ = nullptr;

TEST_P(FailingSourceTest, SaysWhyInWordsAndExitsWithStatus1) {
  std::vector<std::string> args;
  // The table is built before SetUpTestSuite has made the folder, so its rows can only hold a
  // placeholder. The loop takes a copy of each argument because the parameters are const.
  for (std::string a : GetParam().args) {
    // rfind with position 0 matches only at the start: "DIR/none.mp4" becomes the folder's path
    // plus "/none.mp4", and a bare "DIR" the folder itself.
    if (a.rfind("DIR", 0) == 0) a = dir_->path() + a.substr(3);
    args.push_back(a);
  }
  std::string said = GetParam().said;
  if (said.rfind("DIR", 0) == 0) said = dir_->path() + said.substr(3);
  // The test pattern is the device that the NoSuchDevice row expects to be counted in "1 found".
  const RunResult r = RunKvxCam(args, {{"NIMBREL_TEST_PATTERN", "1"}});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
  // The failure codes start with 0x8 when written in hex, so this catches any that reach the user
  // as a number.
  EXPECT_EQ(r.err.find("0x8"), std::string::npos) << "no bare result codes: " << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, FailingSourceTest,
    ::testing::Values(
        FailingSource{
            "Missing", {"--media", "DIR/none.mp4"}, "DIR/none.mp4 did not open: the file does not exist"},
        FailingSource{"Folder", {"--picture", "DIR"}, "it is a folder, not a file"},
        FailingSource{"NotMedia", {"--media", "DIR/notes.txt"}, "it is not a media file kvxcam can play"},
        FailingSource{"AudioOnly", {"--media", "DIR/tone.wav"}, "it has no video stream"},
        FailingSource{
            "NoPictureSize", {"--media", "DIR/three.jpg"}, "its video stream gives no picture size"},
        FailingSource{"NotAPicture", {"--picture", "DIR/notes.txt"}, "it is not a picture kvxcam can read"},
        FailingSource{"DamagedPicture", {"--picture", "DIR/broken.png"}, "or it is damaged"},
        FailingSource{"NoSuchDevice", {"--device", "4"}, "there is no capture device 4 (1 found"}),
    [](const auto& test) { return std::string(test.param.name); });

// Without --serve a source that fails ends the program with status 1. With it the program has to
// stay up, and a later interrupt still gives status 0.
TEST(KvxCamRunTest, AFailingSourceLeavesTheServedPageRunningWithTheErrorShown) {
  KvxCamProcess cam({"--media", "/nonexistent/clip.mp4"}, {});
  ASSERT_FALSE(cam.url().empty()) << cam.Errors();
  EXPECT_EQ(cam.url().rfind("http://127.0.0.1:", 0), 0u) << "the address is the first line: " << cam.url();
  // The address is printed first and the source's error may follow it, so stderr gets a moment to
  // fill.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_NE(cam.Errors().find("the file does not exist"), std::string::npos);
  EXPECT_EQ(cam.Interrupt(), 0);
}

// With --address-file the token stays out of the output (a service's journal): the address is
// printed with the file's name, the file only the user may read holds the address with the
// token, and it goes when kvxcam ends. A folder where others could swap the file is refused.
TEST(KvxCamRunTest, TheTokenKeptInAFileIsNotPrinted) {
  TempDir dir;
  const std::string file = dir.Path("address");
  KvxCamProcess cam({"--address-file", file}, {});
  ASSERT_GT(cam.port(), 0) << cam.Errors();
  EXPECT_EQ(cam.url(), "http://127.0.0.1:" + std::to_string(cam.port()) + "/ (its token is in " + file + ")");
  // The token is read from the printed address, which has none here, so the test must take it from
  // the file below.
  EXPECT_EQ(cam.token(), "");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(file);
  std::string written;
  std::getline(in, written);
  const std::string prefix = "http://127.0.0.1:" + std::to_string(cam.port()) + "/?token=";
  ASSERT_EQ(written.rfind(prefix, 0), 0u) << written;
  const std::string token = written.substr(prefix.size());
  EXPECT_GE(token.size(), 20u);
  ApiClient api(cam.port(), token);
  // Using the token on the API shows that it is the real one, not just a text of the right shape.
  EXPECT_TRUE(api.WaitStatus([](const nlohmann::json& status) { return status.contains("state"); }, 10000))
      << "the token in the file does not open the API";
  EXPECT_EQ(cam.Errors().find(token), std::string::npos);
  EXPECT_EQ(cam.Interrupt(), 0);
  EXPECT_NE(stat(file.c_str(), &st), 0) << "the file outlived kvxcam";

  const std::string open = dir.Path("open");
  mkdir(open.c_str(), 0777);
  // mkdir's mode is cut by the umask (0777 becomes 0755 under 022), so chmod is needed to make the
  // folder writable for others.
  chmod(open.c_str(), 0777);
  const RunResult refused = RunKvxCam({"--serve", "--port", "0", "--address-file", open + "/address"}, {});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("others may replace files in " + open), std::string::npos) << refused.err;
}

// The first process takes a free port by itself and the second asks for that same number. Its
// --seconds 5 ends the run even if it were to get the port.
TEST(KvxCamRunTest, APortInUseIsRefusedNotShared) {
  KvxCamProcess first({}, {});
  ASSERT_GT(first.port(), 0);
  const RunResult second =
      RunKvxCam({"--serve", "--port", std::to_string(first.port()), "--seconds", "5"}, {});
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("cannot listen on 127.0.0.1:" + std::to_string(first.port())), std::string::npos)
      << second.err;
  EXPECT_EQ(second.out, "") << "no address printed";
}

TEST(KvxCamRunTest, ASecondCameraOfTheUserInTheNamespaceIsToldWhichProcessRunsIt) {
  // Both processes get the same namespace on purpose; with one each they would not meet.
  const std::string ns = FreshNamespace();
  KvxCamProcess first({}, {{"PELLUCAM_NAMESPACE", ns}});
  ASSERT_FALSE(first.url().empty()) << first.Errors();
  const RunResult second = RunKvxCam({"--seconds", "5"}, {{"PELLUCAM_NAMESPACE", ns}});
  EXPECT_EQ(second.status, 1);
  // The object's name carries the effective user id, for example PellucamCamera-1000 for user
  // 1000, and the process named must be the first one's.
  EXPECT_NE(second.err.find("/dev/shm/" + ns + "PellucamCamera-" + std::to_string(geteuid()) +
                            " is in use: process " + std::to_string(first.pid()) +
                            " already runs this user's camera"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(second.err.find("MB"), std::string::npos) << "not a matter of memory: " << second.err;
  EXPECT_EQ(first.Interrupt(), 0);
}

// The library says nothing of its own without KVX_DEBUG, even where PipeWire has something to
// say (here: a client configuration that is not there), and says it with KVX_DEBUG=1.
TEST(KvxCamRunTest, TheLibraryIsSilentWithoutKvxDebug) {
  const std::map<std::string, std::string> noConfig = {{"PIPEWIRE_CONFIG_NAME", "kvx-missing-client.conf"}};
  // Both runs miss the same configuration and differ only in KVX_DEBUG. The second shows that
  // there was something to keep quiet about, without which the empty stderr here would prove
  // little.
  const RunResult quiet = RunKvxCam({"--seconds", "1"}, noConfig);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  std::map<std::string, std::string> debug = noConfig;
  debug["KVX_DEBUG"] = "1";
  const RunResult told = RunKvxCam({"--seconds", "1"}, debug);
  EXPECT_NE(told.err.find("PipeWire: can't load config kvx-missing-client.conf"), std::string::npos)
      << told.err;
}

TEST(KvxCamRunTest, ListsTheDevicesWithTheirSizesAndRates) {
  const RunResult r = RunKvxCam({"--list-devices"}, {{"NIMBREL_TEST_PATTERN", "1"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Test pattern camera (nimbrel:test-pattern)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("320x240 at 15 fps; 640x480 at 15 fps"), std::string::npos) << r.out;
  // A chosen rate is what the device lists, and what it then delivers.
  const RunResult fast = RunKvxCam({"--list-devices", "--fps", "30"}, {{"NIMBREL_TEST_PATTERN", "1"}});
  EXPECT_NE(fast.out.find("320x240 at 30 fps; 640x480 at 30 fps"), std::string::npos) << fast.out;
  {
    // The block ends this process before the checks that follow. A status without sourceRate
    // counts as 0, so the wait goes on until the rate is reported.
    KvxCamProcess cam({"--device", "0", "--fps", "30"}, {{"NIMBREL_TEST_PATTERN", "1"}});
    ASSERT_GT(cam.port(), 0) << cam.Errors();
    ApiClient api(cam.port(), cam.token());
    EXPECT_TRUE(
        api.WaitStatus([](const nlohmann::json& s) { return s.value("sourceRate", 0.0) == 30.0; }, 5000))
        << api.Status().dump();
  }
  glob_t nodes{};
  // glob returns 0 only when something matched. This part comes last because GTEST_SKIP leaves the
  // test at once, after the checks above have run.
  const bool webcams = glob("/dev/video*", 0, nullptr, &nodes) == 0;
  globfree(&nodes);
  if (webcams) GTEST_SKIP() << "this machine has /dev/video nodes; the empty list cannot be shown";
  const RunResult none = RunKvxCam({"--list-devices"}, {});
  EXPECT_EQ(none.status, 0);
  EXPECT_NE(none.out.find("no capture devices found"), std::string::npos) << none.out;
}

// The camera's shared objects (/dev/shm) of a namespace.
size_t SharedObjects(const std::string& ns) {
  glob_t found{};
  // Any other result than 0 from glob, no match included, counts as no objects. The zeroed struct
  // lets globfree run in that case too.
  const size_t count = glob(("/dev/shm/*" + ns + "*").c_str(), 0, nullptr, &found) == 0 ? found.gl_pathc : 0;
  globfree(&found);
  return count;
}

TEST(KvxCamRunTest, RunsUntilInterruptedOrForTheSecondsAsked) {
  // Ctrl-C, a kill and the terminal closing all end it cleanly, and the camera goes with it.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // A namespace for each signal, so that the count below sees this camera's objects and no
    // others.
    const std::string ns = FreshNamespace();
    KvxCamProcess cam({"--device", "0"}, {{"NIMBREL_TEST_PATTERN", "1"}, {"PELLUCAM_NAMESPACE", ns}}, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // With WNOHANG waitpid returns 0 while the child runs, and its pid once it has ended.
    ASSERT_EQ(waitpid(cam.pid(), nullptr, WNOHANG), 0) << "still running after a second and a half";
    // Seeing the objects now gives the zero after the interrupt its meaning: they were removed,
    // not never made.
    EXPECT_GT(SharedObjects(ns), 0u) << "the camera is there while it runs";
    // Status 0 means the program handled the signal and left by itself; dying from the signal
    // would give -1.
    EXPECT_EQ(cam.Interrupt(signal), 0) << strsignal(signal);
    EXPECT_EQ(SharedObjects(ns), 0u) << strsignal(signal) << " left the camera's shared memory behind";
  }
  const auto start = std::chrono::steady_clock::now();
  const RunResult r = RunKvxCam({"--seconds", "1"}, {}, std::chrono::seconds(15));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(KvxCamRunTest, InAPipeThereIsNoStatusLineAndTheLinesKeepTheirOrder) {
  const RunResult r = RunKvxCam({"--device", "0", "--seconds", "2"}, {{"NIMBREL_TEST_PATTERN", "1"}});
  EXPECT_EQ(r.status, 0) << r.err;
  // A carriage return is how the status line goes back to redraw itself, so none may reach a pipe.
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("fps delivered"), std::string::npos);
  EXPECT_EQ(r.out, "kvxcam: feeding \"Pellucam Virtual Camera\"\n");
}

// What kvxcam writes on a terminal of `columns` for three seconds of the test pattern.
std::string OnATerminal(unsigned short columns, int* status) {
  int terminal = -1;
  const std::string ns = FreshNamespace();
  // The size is set as the terminal is made, so the program finds the right width from its first
  // line on.
  winsize size{};
  size.ws_col = columns;
  size.ws_row = 24;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  // The caller's status stays as it was, but the empty text fails its searches.
  if (pid < 0) return "";
  if (pid == 0) {
    setenv("PELLUCAM_NAMESPACE", ns.c_str(), 1);
    setenv("NIMBREL_TEST_PATTERN", "1", 1);
    execl(KVXCAM_PATH, KVXCAM_PATH, "--device", "0", "--seconds", "3", static_cast<char*>(nullptr));
    // Reached only if execl failed. _exit skips the exit handlers and buffered output copied from
    // the test process, and 127 fails the callers' check for status 0.
    _exit(127);
  }
  // Everything is read before waitpid: a program that fills the terminal's buffer with nobody
  // reading would block and never exit.
  std::string seen;
  char chunk[1024];
  for (;;) {
    const ssize_t n = read(terminal, chunk, sizeof(chunk));  // ends with EIO when the program exits
    if (n <= 0) break;
    seen.append(chunk, static_cast<size_t>(n));
  }
  waitpid(pid, status, 0);
  close(terminal);
  return seen;
}

TEST(KvxCamRunTest, OnATerminalAStatusLineShowsSourceSizeRateAndClients) {
  int status = 0;
  const std::string seen = OnATerminal(200, &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // "\r" returns to the first column and "\033[K" erases to the end of the line, so each status
  // replaces the one before it.
  EXPECT_NE(seen.find("\r\033[KTest pattern camera (nimbrel:test-pattern) | 320x240, source 15 fps"),
            std::string::npos)
      << seen;
  EXPECT_NE(seen.find("fps delivered | 0 clients | playing"), std::string::npos) << seen;
}

TEST(KvxCamRunTest, TheStatusLineFitsANarrowTerminal) {
  int status = 0;
  const std::string seen = OnATerminal(60, &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  size_t lines = 0;
  // The marker is four bytes long, so a status starts at at + 4 and runs to the next "\r" or "\n".
  // With the marker at 0 and the next "\r" at 7, the text is 7 - 0 - 4 = 3 bytes.
  for (size_t at = seen.find("\r\033[K"); at != std::string::npos; at = seen.find("\r\033[K", at + 1)) {
    const size_t end = seen.find_first_of("\r\n", at + 4);
    const std::string line = seen.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4);
    // An erase with no text after it only clears the line and has nothing to measure.
    if (line.empty()) continue;
    ++lines;
    EXPECT_LT(line.size(), 60u) << line;  // ASCII here: bytes are columns
    // Whatever is shortened to fit, the state must still be readable.
    EXPECT_NE(line.find("playing"), std::string::npos) << line;
  }
  // Without this the test would pass when no status line was drawn at all.
  EXPECT_GT(lines, 0u) << seen;
}

}  // namespace

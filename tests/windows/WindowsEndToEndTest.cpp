// End to end on Windows (under wine): this host loads uKvxCoreLib.dll from bin/ as any host
// does, selects a picture and a clip, and pellucam-view.exe in a second process reads the
// virtual camera into PNG files, whose colours and orientation are checked.
#include "platform/Win32Headers.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/Nimbrel.h"
#include "platform/SourceDescriptor.h"
#include "tests/e2e/ReadPng.h"
#include "tests/e2e/TestPicture.h"
#include "tests/e2e/TestPicturePng.h"

namespace {

using InitializeFn = int32_t (*)(const uintptr_t*);
using NoArgFn = int32_t (*)();
using SelectFn = int32_t (*)(const int32_t*, const SourceDescriptor*);
using DevNumFn = int32_t (*)(const uint8_t*);
using EnumDevFn = int32_t (*)(const uint8_t*, int32_t*, uintptr_t);

using Picture = ViewerFrame;

// Widens byte by byte without decoding, so the text must be plain ASCII.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Loads and initialises the library for each test, then releases it. A test selects a source with
// Select and calls RunViewer, which keeps the library running through its callback while the
// viewer process writes the PNG files that the test reads back.
class WindowsEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps the namespace and the temporary directory apart from those of another
    // run at the same time.
    ns_ = "kvxe2e" + std::to_string(GetCurrentProcessId());
    // Both variables are set before the library is loaded, and the viewer inherits them because
    // CreateProcessW gets no environment block of its own.
    _putenv_s("PELLUCAM_NAMESPACE", ns_.c_str());
    _putenv_s("NIMBREL_TEST_PATTERN", "1");
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    dir_ = std::string(temp) + ns_;
    CreateDirectoryA(dir_.c_str(), nullptr);
    library_ = LoadLibraryW((Wide(KVX_WINDOWS_BIN) + L"\\uKvxCoreLib.dll").c_str());
    ASSERT_NE(library_, nullptr) << GetLastError();
    // The step through void* avoids the compiler's warning about casting between unlike function
    // types.
    initialize_ =
        reinterpret_cast<InitializeFn>(reinterpret_cast<void*>(GetProcAddress(library_, "KVX_Initialize")));
    release_ = reinterpret_cast<NoArgFn>(reinterpret_cast<void*>(GetProcAddress(library_, "KVX_Release")));
    run_ = reinterpret_cast<NoArgFn>(reinterpret_cast<void*>(GetProcAddress(library_, "KVX_Run")));
    select_ =
        reinterpret_cast<SelectFn>(reinterpret_cast<void*>(GetProcAddress(library_, "KVX_SelectSource")));
    devNum_ = reinterpret_cast<DevNumFn>(reinterpret_cast<void*>(GetProcAddress(library_, "KVX_GetDevNum")));
    enumDev_ = reinterpret_cast<EnumDevFn>(reinterpret_cast<void*>(GetProcAddress(library_, "KVX_EnumDev")));
    // A missing export stops here, before a null pointer could be called; a fatal failure in SetUp
    // also skips the test body.
    ASSERT_TRUE(initialize_ && release_ && run_ && select_ && devNum_ && enumDev_);
    const uintptr_t window = 0;
    ASSERT_EQ(initialize_(&window), 0);
  }

  void TearDown() override {
    // GoogleTest runs TearDown even after SetUp failed, so the pointer is still null if the
    // library did not load.
    if (release_ != nullptr) {
      EXPECT_EQ(release_(), 0);
    }
  }

  // The tests pass 0 for a camera, 1 for a clip and 2 for a picture. Like Wide, this copies single
  // bytes and so expects an ASCII path.
  int32_t Select(int32_t kind, const std::string& path) {
    SourceDescriptor d{};
    // Stops one short of the capacity, so the zeroed descriptor keeps its terminating null; a
    // longer path is cut.
    for (size_t i = 0; i < path.size() && i + 1 < kSourcePathCapacity; ++i)
      d.path[i] = static_cast<char16_t>(path[i]);
    return select_(&kind, &d);
  }

  // Runs pellucam-view.exe with `args` in a process of its own, calling `drive` every 50 ms
  // while it runs; its exit code, or -1 when it could not start or did not end in 30 s.
  int RunViewer(const std::string& args, const std::function<void()>& drive) {
    // The quotes keep a program path with spaces in one piece. The string is a local variable
    // because CreateProcessW may write into the command line it is given.
    std::wstring command = L"\"" + Wide(KVX_WINDOWS_BIN) + L"\\pellucam-view.exe\" " + Wide(args);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
      return -1;
    }
    // -1 stands for "has not ended" and is replaced only once the process has exited.
    DWORD code = static_cast<DWORD>(-1);
    // 600 waits of 50 ms make the 30 s, plus whatever time drive itself takes.
    for (int i = 0; i < 600; ++i) {
      // Runs on the test's own thread, and at least once before the first wait.
      drive();
      if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &code);
        break;
      }
    }
    // Ends a viewer that outlasted the loop, so that it does not linger; code is not read again,
    // and the caller still gets -1.
    if (code == static_cast<DWORD>(-1)) TerminateProcess(process.hProcess, 1);
    // CreateProcessW hands over a thread handle as well as a process handle, and both must be
    // closed.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
  }

  std::string ns_;
  std::string dir_;
  HMODULE library_ = nullptr;
  InitializeFn initialize_ = nullptr;
  NoArgFn release_ = nullptr;
  NoArgFn run_ = nullptr;
  SelectFn select_ = nullptr;
  DevNumFn devNum_ = nullptr;
  EnumDevFn enumDev_ = nullptr;
};

TEST_F(WindowsEndToEndTest, APictureReachesTheCameraUprightInItsColours) {
  const std::string picture = dir_ + "\\p.png";
  ASSERT_TRUE(WriteTestPicturePng(picture));
  ASSERT_EQ(Select(2, picture), 0);
  const std::string out = dir_ + "\\picture";
  CreateDirectoryA(out.c_str(), nullptr);
  ASSERT_EQ(RunViewer("--size 320x240 --frames 1 --png " + out + " --timeout 8000", [this] { run_(); }), 0);
  Picture frame;
  ASSERT_TRUE(ReadPng(out + "\\frame-000001.png", frame));
  ExpectTheTestPicture(frame);
}

// The clip (made by the build with the build machine's ffmpeg): yellow above, blue below.
TEST_F(WindowsEndToEndTest, AClipPlaysThroughTheMediaLibraryInItsColours) {
  ASSERT_EQ(Select(1, KVX_E2E_CLIP), 0);
  const std::string out = dir_ + "\\clip";
  CreateDirectoryA(out.c_str(), nullptr);
  ASSERT_EQ(RunViewer("--size 320x240 --frames 4 --png " + out + " --timeout 8000", [this] { run_(); }), 0);
  Picture frame;
  ASSERT_TRUE(ReadPng(out + "\\frame-000004.png", frame));
  ASSERT_EQ(frame.width, 320);
  // Rows 30 and 210 of 240 lie well inside the upper and lower halves. A picture upside down would
  // swap the two colours, and exchanged red and blue would turn yellow into cyan; the wide limits
  // leave room for the losses of video coding.
  const uint8_t* top = frame.At(160, 30);
  const uint8_t* bottom = frame.At(160, 210);
  EXPECT_GT(top[0], 180);  // yellow
  EXPECT_GT(top[1], 180);
  EXPECT_LT(top[2], 80);
  EXPECT_LT(bottom[0], 80);  // blue
  EXPECT_LT(bottom[1], 80);
  EXPECT_GT(bottom[2], 150);
}

// Nimbrel.dll, reached by ordinal: the test-pattern camera is listed, selected and played at
// the size the client asks for, its bars moving from frame to frame.
TEST_F(WindowsEndToEndTest, TheTestPatternCameraPlaysAtTheSizeTheClientAsksFor) {
  const uint8_t selector[8] = {};
  const int32_t count = devNum_(selector);
  ASSERT_GE(count, 1);
  // The list is sized from the count just returned, and its address is passed as an integer, as
  // the function type demands.
  std::vector<SourceDescriptor> list(count);
  int32_t n = count;
  ASSERT_EQ(enumDev_(selector, &n, reinterpret_cast<uintptr_t>(list.data())), 0);
  const SourceDescriptor* pattern = nullptr;
  for (const SourceDescriptor& d : list) {
    // The area is copied out as bytes, which avoids reading it through a pointer of another type
    // or alignment.
    NimbrelDeviceArea area;
    std::memcpy(&area, d.deviceArea, sizeof(area));
    // This points into list, which must therefore stay unchanged until the source is selected.
    if (std::u16string(area.devicePath) == kNimbrelTestPatternPath) pattern = &d;
  }
  ASSERT_NE(pattern, nullptr);
  const int32_t kind = 0;
  ASSERT_EQ(select_(&kind, pattern), 0);
  const std::string out = dir_ + "\\camera";
  CreateDirectoryA(out.c_str(), nullptr);
  ASSERT_EQ(RunViewer("--size 640x480 --frames 6 --png " + out + " --timeout 8000", [this] { run_(); }), 0);
  Picture first;
  Picture last;
  ASSERT_TRUE(ReadPng(out + "\\frame-000001.png", first));
  ASSERT_TRUE(ReadPng(out + "\\frame-000006.png", last));
  EXPECT_EQ(last.width, 640);
  EXPECT_EQ(last.height, 480);
  // Compares all pixels of frames 1 and 6, so a frozen picture would fail here.
  EXPECT_NE(first.rgba, last.rgba);
}

}  // namespace

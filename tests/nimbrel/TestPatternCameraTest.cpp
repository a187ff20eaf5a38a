// The built-in test-pattern camera, end to end: enumerated, opened and read through the
// capture device source on the real proxy.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "components/nimbrel/TestPatternDevice.h"
#include "compositing/FrameBuffer.h"
#include "platform/Nimbrel.h"
#include "sources/CaptureDeviceSource.h"
#include "tests/fakes/FakeV4l2.h"

namespace {

class TestPatternCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("NIMBREL_TEST_PATTERN", "1", 1);
    InstallRealNimbrel();
  }
  void TearDown() override {
    unsetenv("NIMBREL_TEST_PATTERN");
    unsetenv("NIMBREL_FRAME_RATE");
    Component<NimbrelApi>::Install(nullptr);
  }
  // The enumerated descriptor of the test-pattern camera.
  SourceDescriptor Listed() {
    DeviceEnumRecord record{};
    std::vector<SourceDescriptor> list(4);
    record.count = 4;
    EXPECT_EQ(NimbrelEnumDevices(&record, &record.count, reinterpret_cast<uintptr_t>(list.data())), S_OK);
    EXPECT_EQ(record.count, 1);
    return list[0];
  }
  static std::vector<uint8_t> Expected(uint32_t n, int32_t w, int32_t h) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
    RenderTestPattern(n, w, h, out.data());
    return out;
  }
  static std::vector<uint8_t> Pixels(const FrameBuffer& f) {
    return std::vector<uint8_t>(
        f.pixelHeader.pixels,
        f.pixelHeader.pixels + static_cast<size_t>(f.pixelHeader.stride) * f.pixelHeader.height);
  }

  FakeV4l2 kernel;  // no V4L2 nodes at all
};

// B, G, R at picture row y (rows stored bottom-up), column x.
const uint8_t* At(const std::vector<uint8_t>& frame, int32_t w, int32_t h, int32_t x, int32_t y) {
  // Picture row 0 is stored last: with h = 240, y = 200 reads stored row 39.
  return &frame[(static_cast<size_t>(h - 1 - y) * w + x) * 3];
}

TEST_F(TestPatternCameraTest, IsListedOnlyWhenEnabled) {
  DeviceEnumRecord record{};
  // SetUp has already installed the proxy with the variable set, so an empty list here shows that
  // the variable is looked up at enumeration and not just once at installation.
  unsetenv("NIMBREL_TEST_PATTERN");
  EXPECT_EQ(NimbrelEnumDevices(&record, &record.count, 0), S_OK);
  EXPECT_EQ(record.count, 0);
  setenv("NIMBREL_TEST_PATTERN", "1", 1);
  const SourceDescriptor d = Listed();
  NimbrelDeviceArea area;
  std::memcpy(&area, d.deviceArea, sizeof area);
  EXPECT_EQ(std::u16string(area.devicePath), kNimbrelTestPatternPath);
}

TEST_F(TestPatternCameraTest, PatternShowsMovingBarsAndTheCounter) {
  const int32_t w = 320, h = 240;
  const std::vector<uint8_t> f0 = Expected(0, w, h);
  const std::vector<uint8_t> f1 = Expected(1, w, h);
  // Bars of w / 8 columns: white, then yellow; moved left by 4 pixels a frame.
  EXPECT_EQ(At(f0, w, h, 0, 200)[0], 255);
  EXPECT_EQ(At(f0, w, h, w / 8, 200)[0], 0);  // yellow: no blue
  EXPECT_EQ(At(f0, w, h, w / 8, 200)[1], 255);
  EXPECT_EQ(At(f0, w, h, w / 8 - 4, 200)[0], 255);
  EXPECT_EQ(At(f1, w, h, w / 8 - 4, 200)[0], 0);
  EXPECT_EQ(At(f0, w, h, w - 1, 200)[0], 0);  // black last bar
  EXPECT_EQ(At(f0, w, h, w - 1, 200)[2], 0);
  // The counter's "0" at the top left: scale 4, margin 8; its middle is hollow.
  EXPECT_EQ(At(f0, w, h, 8, 8)[0], 255);
  // Each counter cell is 4 pixels wide, so 8 + 4 is the second cell across and down, inside the
  // ring of the zero.
  EXPECT_EQ(At(f0, w, h, 8 + 4, 8 + 4)[0], 0);
  EXPECT_EQ(At(f1, w, h, 8, 8)[0], 0);  // "1" leaves its top-left cell dark
  EXPECT_EQ(Expected(0, w, h), f0);     // deterministic
}

TEST_F(TestPatternCameraTest, FramesArriveThroughTheCaptureSource) {
  const SourceDescriptor d = Listed();
  const HostWindow window = 5;
  HRESULT status = E_FAIL;
  FrameBuffer frames;
  CaptureDeviceSource source(&d, &window, 640, 480, &status);
  ASSERT_EQ(status, S_OK);
  ASSERT_EQ(source.Open(&frames), S_OK);
  // The camera also offers 30 and 7.5 frames a second; the source settles on 15 by itself, without
  // a rate being set here.
  EXPECT_EQ(source.GetFrameRate(), 15.0);
  EXPECT_EQ(NimbrelGetState(source.Descriptor()), kProxyStateConfigured | kProxyFlagRunning);

  ASSERT_EQ(source.ReadFrame(&frames), S_OK);
  EXPECT_EQ(frames.pixelHeader.width, 640);
  EXPECT_EQ(frames.pixelHeader.rowOrderTag, kBottomUpTag);
  EXPECT_EQ(frames.imageDescriptor->displayWidth, 640);
  EXPECT_EQ(Pixels(frames), Expected(0, 640, 480));
  // The second read must be exactly frame 1, so opening the source and the first read may not use
  // up or drop frames.
  ASSERT_EQ(source.ReadFrame(&frames), S_OK);
  EXPECT_EQ(Pixels(frames), Expected(1, 640, 480));

  // Both values go in as a wish and come back as the size in use: 1280x700 is not offered and
  // becomes 1280x720.
  int32_t w = 1280, h = 700;
  ASSERT_EQ(source.SetOutputSize(&w, &h), S_OK);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  ASSERT_EQ(source.ReadFrame(&frames), S_OK);
  EXPECT_EQ(frames.pixelHeader.width, 1280);
  EXPECT_EQ(Pixels(frames), Expected(0, 1280, 720));  // a new stream counts from 0

  const HostWindow parent = 1;
  EXPECT_EQ(source.ShowSetupDialog(&parent), E_NOTIMPL);
  EXPECT_EQ(source.Close(), S_OK);
  EXPECT_EQ(NimbrelGetState(source.Descriptor()), kProxyStateReleased);
}

// Calls the source from two threads, as a host would while a worker reads. The exact frame number
// is checked on every read, so a dialog request that disturbed or restarted the stream would show.
TEST_F(TestPatternCameraTest, TheDialogMayBeAskedForWhileTheWorkerReads) {
  const SourceDescriptor d = Listed();
  const HostWindow window = 5;
  HRESULT status = E_FAIL;
  FrameBuffer frames;
  CaptureDeviceSource source(&d, &window, 320, 240, &status);
  ASSERT_EQ(source.Open(&frames), S_OK);
  std::atomic<bool> done{false};
  std::atomic<int> answers{0};
  std::thread host([&] {
    const HostWindow parent = 1;
    // Keeps asking until the reader is finished, so that requests can fall at any point of a read.
    // The flag and the counter are atomic because both threads use them.
    while (!done.load()) {
      if (source.ShowSetupDialog(&parent) == E_NOTIMPL) answers.fetch_add(1);
      (void)source.GetFrameRate();
    }
  });
  for (uint32_t n = 0; n < 40; ++n) {
    ASSERT_EQ(source.ReadFrame(&frames), S_OK);
    ASSERT_EQ(Pixels(frames), Expected(n, 320, 240));
  }
  while (answers.load() == 0) std::this_thread::yield();  // the host was answered at least once
  done.store(true);
  host.join();
}

// It lists one rate, the one it delivers, so that a host choosing among the listed rates
// gets what the user chose: its own by default, the one NIMBREL_FRAME_RATE names otherwise.
TEST_F(TestPatternCameraTest, OffersItsSizesAndTheRateItDelivers) {
  for (const char* chosen : {static_cast<const char*>(nullptr), "30", "12.5", "0", "fast"}) {
    if (chosen != nullptr) setenv("NIMBREL_FRAME_RATE", chosen, 1);
    const double expected = chosen == nullptr || std::strtod(chosen, nullptr) < 1.0
                                ? kTestPatternRate
                                : std::strtod(chosen, nullptr);
    SourceDescriptor d = Listed();
    const uint64_t opened = kProxyStateOpened;
    ASSERT_EQ(NimbrelSetState(&d, &opened), S_OK);
    uint32_t n = 3;
    NimbrelFrameSize sizes[3];
    ASSERT_EQ(NimbrelListPropertyValues(&d, kPropFrameSize, &n, sizes), S_OK);
    EXPECT_EQ(sizes[0].width, 320);
    EXPECT_EQ(sizes[1].width, 640);
    EXPECT_EQ(sizes[2].height, 720);
    double rates[3] = {};
    n = 3;
    ASSERT_EQ(NimbrelListPropertyValues(&d, kPropFrameRate, &n, rates), S_OK);
    EXPECT_EQ(std::vector<double>(rates, rates + n), std::vector<double>{expected})
        << (chosen ? chosen : "none");
    const uint64_t released = kProxyStateReleased;
    EXPECT_EQ(NimbrelSetState(&d, &released), S_OK);

    // The capture source (which asks for the listed rate nearest 15) runs at it.
    const SourceDescriptor listed = Listed();
    const HostWindow window = 5;
    HRESULT status = E_FAIL;
    FrameBuffer frames;
    CaptureDeviceSource source(&listed, &window, 320, 240, &status);
    ASSERT_EQ(source.Open(&frames), S_OK);
    EXPECT_DOUBLE_EQ(source.GetFrameRate(), expected) << (chosen ? chosen : "none");
    EXPECT_EQ(source.Close(), S_OK);
  }
}

}  // namespace

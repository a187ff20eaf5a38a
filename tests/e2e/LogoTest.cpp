// The engine starts with the logo beside the host executable decoded for real.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/ComponentTable.h"
#include "platform/DravCore.h"
#include "platform/uRovenna.h"
#include "tests/engine/EngineTestPeer.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/PictureFixtures.h"

namespace {

class LogoTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    InstallRealDravCore();
    InstallRealRovenna();
  }
  void TearDown() override {
    EngineTest::TearDown();
    SetExecutablePathForTest("");
    Component<DravCoreApi>::Install(nullptr);
    Component<RovennaApi>::Install(nullptr);
  }
  TempDir dir;
};

// Whether the 30 rows above or below a 320 x 180 picture fitted into 320 x 240 hold anything
// but black.
bool LitBars(const PixelHeader& image) {
  for (int32_t row = 0; row < image.height; ++row) {
    if (row >= 30 && row < image.height - 30) continue;
    const uint8_t* p = image.pixels + row * image.stride;
    for (int32_t x = 0; x < image.width; ++x, p += 4) {
      if (p[0] != 0 || p[1] != 0 || p[2] != 0) return true;
    }
  }
  return false;
}

}  // namespace

TEST_F(LogoTest, TheLogoIsDecodedIntoTheCaptureBufferAndShownAtTheOutputSize) {
  // A 400 x 300 logo, red on the left half and blue on the right, fits the 800 x 600 box.
  WriteFile(dir.Path("Logo.jpg"), EncodeJpeg(400, 300, [](int x, int) {
              return x < 200 ? Rgba{220, 20, 20, 255} : Rgba{20, 20, 220, 255};
            }));
  SetExecutablePathForTest(dir.Path("kvxcam"));
  VideoEngine* engine = Start();
  ASSERT_NE(engine, nullptr);
  KVX_Stop();  // shows the logo
  Barrier();
  const PixelHeader& captured = Peer(engine).CaptureBuffer().pixelHeader;
  ASSERT_NE(captured.pixels, nullptr);
  EXPECT_EQ(captured.width, 800);
  EXPECT_EQ(captured.height, 600);
  EXPECT_EQ(captured.bytesPerPixel, 3);
  EXPECT_EQ(captured.rowOrderTag, kBottomUpTag);

  const PixelHeader& shown = Peer(engine).OutputBuffer().pixelHeader;
  ASSERT_EQ(shown.width, 320);
  ASSERT_EQ(shown.height, 240);
  const uint8_t* left = shown.pixels + 120 * shown.stride + 40 * 4;
  const uint8_t* right = shown.pixels + 120 * shown.stride + 280 * 4;
  EXPECT_GT(left[2], 180);  // red
  EXPECT_LT(left[0], 60);
  EXPECT_GT(right[0], 180);  // blue
  EXPECT_LT(right[2], 60);
  EXPECT_GE(fakes.framesPushed.load(), 1);
  EXPECT_EQ(fakes.lastPushedBytes.load(), 320u * 240u * 4u);
}

// Before any other call: the camera has the logo and a snapshot is the logo, not black.
TEST_F(LogoTest, TheLogoIsShownFromTheFirstFrameAfterInitialize) {
  WriteFile(dir.Path("Logo.jpg"), EncodeJpeg(400, 300, [](int x, int) {
              return x < 200 ? Rgba{220, 20, 20, 255} : Rgba{20, 20, 220, 255};
            }));
  SetExecutablePathForTest(dir.Path("kvxcam"));
  ASSERT_NE(Start(), nullptr);
  Barrier();  // served after whatever the worker did first
  EXPECT_GE(fakes.framesPushed.load(), 1);
  std::vector<uint8_t> pixels(320 * 240 * 4, 0);
  ImageDescriptor image;
  PixelHeader header;
  KvxInitImage(&image, &header, pixels.data(), 320, 240, 320 * 4, 1);
  ASSERT_EQ(KVX_DoSnapShot(&image), S_OK);
  const uint8_t* left = pixels.data() + 120 * 320 * 4 + 40 * 4;
  const uint8_t* right = pixels.data() + 120 * 320 * 4 + 280 * 4;
  EXPECT_GT(left[2], 180);  // red
  EXPECT_LT(left[0], 60);
  EXPECT_GT(right[0], 180);  // blue
  EXPECT_LT(right[2], 60);
  EXPECT_NE(debug.Text().find("Show Logo\n"), std::string::npos);
}

TEST_F(LogoTest, ABadLogoDoesNotStopTheEngine) {
  WriteFile(dir.Path("Logo.jpg"), {0xFF, 0xD8, 0xFF, 0xE0, 0x00});
  SetExecutablePathForTest(dir.Path("kvxcam"));
  ASSERT_NE(Start(), nullptr);
  EXPECT_EQ(KVX_Stop(), S_OK);
  Barrier();
  // Nothing to show: the camera gets no frame rather than an unwritten one.
  EXPECT_EQ(fakes.framesPushed.load(), 0);
  // And the engine serves on: a source's frames reach the camera.
  Select(std::make_shared<FakeSourceLog>(), kSourceMediaFile, [](FakeVideoSource& s) {
    s.opensEmpty = true;
    s.readsBeforeEnd = 3;
  });
  ASSERT_EQ(KVX_Run(), S_OK);
  EXPECT_TRUE(WaitUntil([&] { return fakes.framesPushed.load() >= 3; }));
}

// A 16:9 clip on the 4:3 camera is fitted with bars above and below. After the logo was shown
// (at the end of the clip, or stopped) and the clip is sought back, those bars are black, in
// the effect's input and on the camera, never what the logo left in the buffers.
TEST_F(LogoTest, ALetterboxedClipSoughtBackAfterTheLogoHasBlackBars) {
  WriteFile(dir.Path("Logo.jpg"), EncodeJpeg(400, 300, [](int, int) { return Rgba{220, 200, 20, 255}; }));
  SetExecutablePathForTest(dir.Path("kvxcam"));
  struct BarWatcher : EffectObject {
    int32_t Process(int32_t, int32_t*, EffectFrameSet* set) override {
      const PixelHeader* in = set->inputImage->pixelHeader;
      const PixelHeader* out = set->outputList[0]->pixelHeader;
      lit = lit || LitBars(*in);
      for (int32_t row = 0; row < out->height; ++row)
        std::memcpy(out->pixels + row * out->stride, in->pixels + row * in->stride,
                    static_cast<size_t>(in->width) * 4);
      return 1;
    }
    std::atomic<bool> lit{false};
  };
  struct Case {
    const char* name;
    bool effect, cameraLends;
  };
  const Case cases[] = {{"plain", false, false},
                        {"effect", true, false},
                        {"plain, in the camera", false, true},
                        {"effect, in the camera", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.cameraLends) fakes.LendFrames(320 * 240 * 4, 0x77);
    ASSERT_NE(Start(), nullptr);
    BarWatcher watcher;
    EffectObject* chosen = &watcher;
    int32_t use = c.effect ? 1 : 0;
    ASSERT_EQ(KVX_SelectEffect(&chosen, &use), S_OK);
    ASSERT_EQ(KVX_EnableEffect(1), S_OK);
    FakeVideoSource* clip =
        Select(std::make_shared<FakeSourceLog>(), kSourceMediaFile, [](FakeVideoSource& s) {
          s.frameWidth = 320;
          s.frameHeight = 180;
          s.readsBeforeEnd = 2;
        });
    ASSERT_EQ(KVX_Run(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return GetEngine()->State() == kStateStopped; }));  // the end: the logo
    for (int32_t (*showLogo)() : {+[] { return S_OK; }, +[] { return KVX_Stop(); }}) {
      ASSERT_EQ(showLogo(), S_OK);
      Barrier();
      clip->readsBeforeEnd = -1;  // the worker is idle: no frame is being read
      watcher.lit = false;
      const int32_t start = 0;
      ASSERT_EQ(KVX_Seek(&start), S_OK);
      EXPECT_FALSE(watcher.lit.load()) << "the effect's input kept the logo in the bars";
      std::vector<uint8_t> pixels(320 * 240 * 4, 0);
      ImageDescriptor image;
      PixelHeader header;
      KvxInitImage(&image, &header, pixels.data(), 320, 240, 320 * 4, 0);
      ASSERT_EQ(KVX_DoSnapShot(&image), S_OK);
      EXPECT_FALSE(LitBars(header)) << "the camera's frame kept the logo in the bars";
    }
    KVX_Release();
  }
}

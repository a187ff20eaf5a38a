// What the host's effect is given, through the exports, with the real picture decoder and
// image transfer: the zoom applied before or after it by its flags, and the brightness and
// contrast applied before it.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ComponentTable.h"
#include "platform/DravCore.h"
#include "platform/uRovenna.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/PictureFixtures.h"

namespace {

struct Colour {
  int r, g, b;
};
constexpr Colour kRed{200, 40, 40}, kGreen{40, 200, 40}, kBlue{40, 40, 200}, kWhite{200, 200, 200};

// Quadrants of the test picture: red, green over blue, white.
Colour QuadrantColour(int x, int y, int w, int h) {
  const bool right = x >= w / 2, bottom = y >= h / 2;
  return bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
}

bool Near(const Colour& a, const Colour& b, int tolerance = 12) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// The colour at (x, y) of a 32-bit image, y counted from the picture's top.
Colour At(const PixelHeader& image, int x, int y) {
  const int stored = image.rowOrderTag == kBottomUpTag ? image.height - 1 - y : y;
  const uint8_t* p = image.pixels + static_cast<size_t>(stored) * image.stride + static_cast<size_t>(x) * 4;
  return Colour{p[2], p[1], p[0]};
}

// Notes what its input shows at the centres of the four quadrants and passes it on when the
// sizes match (black otherwise).
class InputWatcher : public EffectObject {
 public:
  int32_t GetFlags() override { return flags.load(); }
  int32_t NegotiateFormat(EffectFormatRequest* request) override {
    aspect = request->aspect;
    request->inputWidth = 160;
    request->inputHeight = 120;
    return 0;
  }
  int32_t Process(int32_t, int32_t*, EffectFrameSet* set) override {
    const PixelHeader& in = *set->inputImage->pixelHeader;
    const PixelHeader& out = *set->outputList[0]->pixelHeader;
    {
      std::lock_guard<std::mutex> lock(mutex);
      width = in.width;
      height = in.height;
      for (int q = 0; q < 4; ++q)
        seen[q] = At(in, (q % 2 * 2 + 1) * in.width / 4, (q / 2 * 2 + 1) * in.height / 4);
    }
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        const bool same = in.width == out.width && in.height == out.height;
        const Colour c = same ? At(in, x, y) : Colour{0, 0, 0};
        const int stored = out.rowOrderTag == kBottomUpTag ? out.height - 1 - y : y;
        uint8_t* p = out.pixels + static_cast<size_t>(stored) * out.stride + static_cast<size_t>(x) * 4;
        p[0] = static_cast<uint8_t>(c.b);
        p[1] = static_cast<uint8_t>(c.g);
        p[2] = static_cast<uint8_t>(c.r);
        p[3] = 255;
      }
    }
    return 1;
  }
  std::atomic<int32_t> flags{0};  // the test changes it while frames may be drawn
  std::mutex mutex;
  int32_t width = 0, height = 0;
  Colour seen[4] = {};  // top left, top right, bottom left, bottom right
  double aspect = 0.0;
};

class EffectInputTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    InstallRealDravCore();
    InstallRealRovenna();
    ASSERT_NE(Start(), nullptr);
    WriteFile(dir.Path("quadrants.png"), EncodePng(
                                             320, 240,
                                             [](int x, int y) {
                                               const Colour c = QuadrantColour(x, y, 320, 240);
                                               return Rgba{static_cast<uint8_t>(c.r),
                                                           static_cast<uint8_t>(c.g),
                                                           static_cast<uint8_t>(c.b), 255};
                                             },
                                             false));
    SourceDescriptor picture{};
    const std::string path = dir.Path("quadrants.png");
    for (size_t i = 0; i < path.size(); ++i) picture.path[i] = static_cast<char16_t>(path[i]);
    const int32_t kind = kSourceStillImage;
    ASSERT_EQ(KVX_SelectSource(&kind, &picture), S_OK);
    EffectObject* chosen = &effect;
    const int32_t use = 1;
    ASSERT_EQ(KVX_SelectEffect(&chosen, &use), S_OK);
    ASSERT_EQ(KVX_EnableEffect(1), S_OK);
  }
  void TearDown() override {
    EngineTest::TearDown();
    Component<DravCoreApi>::Install(nullptr);
    Component<RovennaApi>::Install(nullptr);
  }
  // The zoom (and tone) in force reach the next frame; a round trip through the worker waits
  // for it.
  void Draw() {
    ASSERT_EQ(KVX_Run(), S_OK);
    Barrier();
  }
  Colour Shown(int x, int y) {
    std::vector<uint8_t> pixels(320 * 240 * 4, 0);
    ImageDescriptor image;
    PixelHeader header;
    KvxInitImage(&image, &header, pixels.data(), 320, 240, 320 * 4, 1);
    EXPECT_EQ(KVX_DoSnapShot(&image), S_OK);
    return At(header, x, y);
  }

  TempDir dir;
  InputWatcher effect;
};

}  // namespace

// Zooming on the top-left quarter: an effect without kEffectZoomFirst sees the whole picture
// and its output is zoomed; with it, it sees the zoomed picture. An effect that chooses its
// input size sees the same at its size; with both flags, the zoomed picture at its size,
// negotiated on the zoomed frame's aspect (the camera's).
TEST_F(EffectInputTest, TheZoomComesBeforeOrAfterTheEffectByItsFlags) {
  struct Case {
    const char* name;
    int32_t flags;
    bool seesZoomed;
    int32_t width;
  };
  const Case cases[] = {{"no flags", 0, false, 320},
                        {"kEffectZoomFirst", kEffectZoomFirst, true, 320},
                        {"kEffectChoosesInputSize", kEffectChoosesInputSize, false, 160},
                        {"both", kEffectChoosesInputSize | kEffectZoomFirst, true, 160}};
  const ZoomRect quarter{0, 0, 160, 120};
  ASSERT_EQ(KVX_SetDigitalZoom(&quarter), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    effect.flags = c.flags;
    Draw();
    std::lock_guard<std::mutex> lock(effect.mutex);
    EXPECT_EQ(effect.width, c.width);
    EXPECT_TRUE(Near(effect.seen[0], kRed));
    EXPECT_TRUE(Near(effect.seen[1], c.seesZoomed ? kRed : kGreen));
    EXPECT_TRUE(Near(effect.seen[3], c.seesZoomed ? kRed : kWhite));
    if (c.flags == (kEffectChoosesInputSize | kEffectZoomFirst)) {
      EXPECT_DOUBLE_EQ(effect.aspect, 320.0 / 240.0);
    }
    if (c.width == 320) {
      // What the camera shows is the top-left quarter either way.
      EXPECT_TRUE(Near(Shown(280, 200), kRed));
    }
  }
}

// Brightness and contrast run before the effect: it sees the brightened picture.
TEST_F(EffectInputTest, TheEffectSeesThePictureAfterBrightnessAndContrast) {
  Draw();
  Colour plain;
  {
    std::lock_guard<std::mutex> lock(effect.mutex);
    plain = effect.seen[2];
  }
  ASSERT_TRUE(Near(plain, kBlue));
  const int32_t brighter = 90, contrast = 50;
  ASSERT_EQ(KVX_SetEnhance(&brighter, &contrast, 0, 0), S_OK);
  Draw();
  std::lock_guard<std::mutex> lock(effect.mutex);
  EXPECT_GT(effect.seen[2].r, plain.r + 20);
  EXPECT_GT(effect.seen[2].b, plain.b);
}

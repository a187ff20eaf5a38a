// A host in a folder of its own loads uKvxCoreLib.dll by its full path (nothing of bin/ on
// its search path) and uses it as a Windows program would: asks which files play before any
// engine exists, plays H.264, MPEG-4 and MJPEG clips from MP4 and AVI files with their play
// time and seeks, shows every picture format the header lists, and runs a picture through a
// zoom, brightness and a C effect, each checked in a snapshot.
#include "platform/Win32Headers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/TestPicture.h"
#include "tests/windows/host/HostLibrary.h"

extern "C" EffectObject* HostNegativeEffect(void);  // HostEffect.c
extern "C" int HostNegativeEffectFrames(void);

namespace {

HostLibrary g_kvx;
bool g_loaded = g_kvx.Load(KVX_WINDOWS_BIN_W L"\\uKvxCoreLib.dll");

std::string Fixture(const std::string& name) { return std::string(KVX_HOST_FIXTURES) + "\\" + name; }

std::u16string Utf16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

SourceDescriptor Descriptor(const std::string& path) {
  SourceDescriptor d;
  EXPECT_TRUE(KvxDescriptorFromUtf8Path(&d, path.c_str()));
  return d;
}

// The last frame the camera published, 320x240, as RGBA rows top-down.
ViewerFrame Snapshot() {
  std::vector<uint8_t> bgrx(320 * 240 * 4, 0);
  ImageDescriptor image;
  PixelHeader header;
  KvxInitImage(&image, &header, bgrx.data(), 320, 240, 320 * 4, 1);
  EXPECT_EQ(g_kvx.DoSnapShot(&image), 0);
  ViewerFrame frame;
  frame.width = 320;
  frame.height = 240;
  frame.rgba.resize(bgrx.size());
  for (size_t i = 0; i < bgrx.size(); i += 4) {
    frame.rgba[i] = bgrx[i + 2];
    frame.rgba[i + 1] = bgrx[i + 1];
    frame.rgba[i + 2] = bgrx[i];
    frame.rgba[i + 3] = 255;
  }
  return frame;
}

struct Colour {
  int r, g, b;
};
bool Near(const uint8_t* p, Colour c, int tolerance = 40) {
  return std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance &&
         std::abs(p[2] - c.b) <= tolerance;
}

// Waits at most 10 s for a snapshot that passes `test` (frames are drawn on the worker).
template <typename Test>
bool EventuallySnapshot(Test test) {
  for (int i = 0; i < 200; ++i) {
    if (test(Snapshot())) return true;
    Sleep(50);
  }
  return false;
}

const char* const kClips[] = {"h264.mp4", "h264.avi", "mpeg4.mp4", "mpeg4.avi", "mjpeg.mp4", "mjpeg.avi"};
const char* const kPictures[] = {"picture.jpg",  "picture.png",  "picture.bmp",
                                 "picture.tiff", "picture.webp", "picture.gif"};

// KVX_IsMediaSupport needs no engine: before the first KVX_Initialize and after KVX_Release.
TEST(HostFolderTest, MediaSupportIsAnsweredWithoutAnEngine) {
  ASSERT_TRUE(g_loaded) << GetLastError();
  std::vector<std::string> files(std::begin(kClips), std::end(kClips));
  files.insert(files.end(), std::begin(kPictures), std::end(kPictures));
  for (int round = 0; round < 2; ++round) {
    for (const std::string& f : files) EXPECT_EQ(g_kvx.IsMediaSupport(Utf16(Fixture(f)).c_str()), 1) << f;
    EXPECT_EQ(g_kvx.IsMediaSupport(Utf16(Fixture("none.mp4")).c_str()), 0);
    const uintptr_t window = 0;
    ASSERT_EQ(g_kvx.Initialize(&window), 0);
    ASSERT_EQ(g_kvx.Release(), 0);
  }
}

class WithEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_loaded);
    const uintptr_t window = 0;
    ASSERT_EQ(g_kvx.Initialize(&window), 0);
  }
  void TearDown() override { EXPECT_EQ(g_kvx.Release(), 0); }
};

class ClipTest : public WithEngine, public ::testing::WithParamInterface<const char*> {};

// Each clip plays (its position advances), knows its duration, and seeks both ways to the
// frame of that moment, yellow above in both halves of the clip.
TEST_P(ClipTest, PlaysAndSeeksThroughTheDll) {
  const SourceDescriptor d = Descriptor(Fixture(GetParam()));
  const int32_t kind = kSourceMediaFile;
  ASSERT_EQ(g_kvx.SelectSource(&kind, &d), 0);
  ASSERT_EQ(g_kvx.Run(), 0);
  int32_t position = 0;
  int32_t duration = 0;
  for (int i = 0; i < 200 && position < 300; ++i) {
    Sleep(50);
    ASSERT_EQ(g_kvx.GetPlayTime(&position, &duration), 0);
  }
  EXPECT_GE(position, 300) << "the clip does not play";
  EXPECT_NEAR(duration, 4000, 100);
  ASSERT_EQ(g_kvx.Pause(), 0);
  const Colour yellow{255, 255, 0};
  for (const auto& [at, below] : {std::pair<int32_t, Colour>{3000, {0, 0, 255}}, {500, {255, 0, 0}}}) {
    ASSERT_EQ(g_kvx.Seek(&at), 0);
    ASSERT_EQ(g_kvx.GetPlayTime(&position, &duration), 0);
    EXPECT_NEAR(position, at, 100);
    EXPECT_TRUE(EventuallySnapshot([&](const ViewerFrame& f) {
      return Near(f.At(160, 20), yellow) && Near(f.At(160, 180), below);
    })) << "no frame of "
        << at << " ms";
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, ClipTest, ::testing::ValuesIn(kClips),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           std::string name = p.param;
                           name[name.find('.')] = '_';
                           return name;
                         });

class PictureTest : public WithEngine, public ::testing::WithParamInterface<const char*> {};

TEST_P(PictureTest, EveryPictureFormatShowsUpright) {
  const SourceDescriptor d = Descriptor(Fixture(GetParam()));
  const int32_t kind = kSourceStillImage;
  ASSERT_EQ(g_kvx.SelectSource(&kind, &d), 0);
  ViewerFrame frame;
  EXPECT_TRUE(EventuallySnapshot([&](const ViewerFrame& f) {
    frame = f;
    return Near(f.At(20, 20), {255, 255, 255}) && Near(f.At(250, 200), {200, 0, 200});
  }));
  ExpectTheTestPicture(frame);
}

INSTANTIATE_TEST_SUITE_P(Formats, PictureTest, ::testing::ValuesIn(kPictures),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           return std::string(p.param + std::strlen("picture.")) + "_picture";
                         });

// A picture through the zoom, the brightness and the host's C effect (examples/effect.c),
// each seen in the next snapshot.
TEST_F(WithEngine, AHostZoomsBrightensAndRunsItsEffect) {
  const SourceDescriptor d = Descriptor(Fixture("picture.png"));
  const int32_t kind = kSourceStillImage;
  ASSERT_EQ(g_kvx.SelectSource(&kind, &d), 0);
  const Colour green{0, 200, 0};
  ASSERT_TRUE(EventuallySnapshot([&](const ViewerFrame& f) { return Near(f.At(250, 40), green, 20); }));

  // The top left quarter: the white corner fills the top left of the frame, green the rest.
  const ZoomRect quarter{0, 0, 160, 120};
  ASSERT_EQ(g_kvx.SetDigitalZoom(&quarter), 0);
  EXPECT_TRUE(EventuallySnapshot([&](const ViewerFrame& f) {
    return Near(f.At(120, 90), {255, 255, 255}) && Near(f.At(250, 200), green);
  }));
  const ZoomRect whole{0, 0, 320, 240};
  ASSERT_EQ(g_kvx.SetDigitalZoom(&whole), 0);

  const int32_t bright = 80;
  const int32_t neutral = 50;
  ASSERT_EQ(g_kvx.SetEnhance(&bright, &neutral, 0, 0), 0);
  EXPECT_TRUE(EventuallySnapshot([&](const ViewerFrame& f) {
    const uint8_t* p = f.At(250, 40);
    return p[0] + p[1] + p[2] > 200 + 40 && Near(f.At(250, 200), {200, 0, 200}, 80);
  }));
  ASSERT_EQ(g_kvx.SetEnhance(&neutral, &neutral, 0, 0), 0);

  EffectObject* chosen = HostNegativeEffect();
  const int32_t use = 1;
  ASSERT_EQ(g_kvx.SelectEffect(&chosen, &use), 0);
  ASSERT_EQ(g_kvx.EnableEffect(1), 0);
  EXPECT_TRUE(EventuallySnapshot([&](const ViewerFrame& f) {
    return Near(f.At(250, 40), {255, 55, 255}, 20) && Near(f.At(20, 20), {0, 0, 0}, 20);
  }));
  EXPECT_GT(HostNegativeEffectFrames(), 0);
  ASSERT_EQ(g_kvx.EnableEffect(0), 0);
  ASSERT_EQ(g_kvx.SelectEffect(nullptr, nullptr), 0);
}

}  // namespace

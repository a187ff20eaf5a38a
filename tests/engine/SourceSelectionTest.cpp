/*
 * Drives the host API for choosing a source, zooming, resizing the output and previewing, and
 * checks both the answers and what the engine asked of its sources. A test factory stands behind
 * the engine: it records each request as text and hands out fakes that log their calls, with the
 * logo's calls kept in a log of their own. Since zooms and size polls are served by the worker, a
 * test passes a barrier before it reads their effects. Scales are the camera width of 320 divided
 * by the width of the zoom rectangle.
 */
#include <cstring>

#include "tests/engine/EngineTestPeer.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

// What the factory was asked for and where its fakes log. The logs are shared pointers, so a test
// can still read one after the engine has deleted the source that wrote to it.
struct FactoryScript {
  std::shared_ptr<FakeSourceLog> log = std::make_shared<FakeSourceLog>();
  std::shared_ptr<FakeSourceLog> logoLog = std::make_shared<FakeSourceLog>();  // the engine's logo
  std::vector<std::string> requests;  // "kind WxH" of every source asked for
  bool refuse = false;
  std::u16string path;
};
// The factory seam takes a plain function without a context argument, so the function finds the
// running test's script here.
FactoryScript* g_script = nullptr;

// The request is recorded before the kind is checked, so a refused kind still shows up in the
// list. A kind above 2 gets null, which the host sees as E_FAIL.
VideoSource* TestFactory(const int32_t* kind, const SourceDescriptor* descriptor, int32_t width,
                         int32_t height, const HostWindow*) {
  g_script->requests.push_back(std::to_string(*kind) + " " + std::to_string(width) + "x" +
                               std::to_string(height));
  if (g_script->refuse || *kind > 2) return nullptr;
  const std::u16string path(descriptor->path);
  // The logo is told apart by its file name alone, after either slash, so "/pictures/p.jpg" logs
  // to the test's log and the logo never disturbs those counts.
  const bool logo = path.ends_with(u"/Logo.jpg") || path.ends_with(u"\\Logo.jpg");
  auto* s = new FakeVideoSource(logo ? g_script->logoLog : g_script->log, *kind);
  s->path = descriptor->path;
  return s;
}

class CountingEffect : public EffectObject {
 public:
  int32_t Restart() override { return ++restarts; }
  int restarts = 0;
};

class SourceSelectionTest : public EngineTest {
 protected:
  // The order matters: the base SetUp resets the seams and would drop the factory, and Start
  // already asks for the logo, so the script and the factory must both be in place before it.
  void SetUp() override {
    EngineTest::SetUp();
    g_script = &script;
    EngineFaultsForTest().sourceFactory = TestFactory;
    engine = Start();
    ASSERT_NE(engine, nullptr);
    script.requests.clear();  // the logo's
  }
  // The base TearDown releases the engine and joins abandoned ones first; clearing the pointer
  // earlier could let an engine call the factory with a null script.
  void TearDown() override {
    EngineTest::TearDown();
    g_script = nullptr;
  }
  // Copies the path with its terminator and without a length check, so the path must fit the
  // descriptor's array.
  int32_t SelectFile(int32_t kind, const char16_t* path) {
    SourceDescriptor d{};
    std::memcpy(d.path, path, (std::char_traits<char16_t>::length(path) + 1) * sizeof(char16_t));
    return KVX_SelectSource(&kind, &d);
  }
  // Returns the API's own answer, but only after the barrier, so the worker has dealt with the
  // zoom before the caller looks at the scale or the log.
  int32_t Zoom(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    ZoomRect z{left, top, right, bottom};
    int32_t r = KVX_SetDigitalZoom(&z);
    Barrier();
    return r;
  }
  FactoryScript script;
  VideoEngine* engine = nullptr;
};

}  // namespace

// SetUp has already discarded the logo request of its own start, so the engine is released and
// started again to catch it.
TEST_F(SourceSelectionTest, TheLogoIsAStillPictureAskedFor800x600) {
  KVX_Release();
  script.requests.clear();
  Start();
  ASSERT_EQ(script.requests.size(), 1u);
  EXPECT_EQ(script.requests[0], "2 800x600");
}

TEST_F(SourceSelectionTest, SelectingTheSameSourceChangesNothingButRestartsTheEffect) {
  CountingEffect effect;
  engine->Compositor()->SelectEffect(&effect);
  // Taken after the effect is selected, so that only restarts caused by the source selections are
  // counted.
  const int restarts = effect.restarts;
  EXPECT_EQ(SelectFile(kSourceMediaFile, u"/videos/a.mp4"), S_OK);
  EXPECT_EQ(effect.restarts, restarts + 1);
  EXPECT_EQ(SelectFile(kSourceMediaFile, u"/videos/a.mp4"), S_OK);
  EXPECT_EQ(effect.restarts, restarts + 2);
  EXPECT_EQ(script.requests.size(), 1u);  // the second selection built nothing
  EXPECT_EQ(script.log->Count("Open"), 1);
  EXPECT_EQ(SelectFile(kSourceMediaFile, u"/videos/A.mp4"), S_OK);  // case matters
  EXPECT_EQ(script.requests.size(), 2u);
  // The effect lives on this stack and the engine outlives it until TearDown, so the compositor
  // has to let go of it here.
  engine->Compositor()->SelectEffect(nullptr);
}

TEST_F(SourceSelectionTest, AKindTheFactoryDoesNotBuildLeavesTheInstalledSourcePlaying) {
  SelectFile(kSourceMediaFile, u"/videos/a.mp4");
  VideoSource* installed = Peer(engine).Source();
  KVX_Run();
  EXPECT_EQ(SelectFile(kSourceOtherMedia, u"/videos/b.mp3"), E_FAIL);
  EXPECT_EQ(Peer(engine).Source(), installed);
  EXPECT_EQ(engine->State(), kStatePlaying);
  KVX_Stop();
}

TEST_F(SourceSelectionTest, ZoomOnAStillPictureRendersItLargerBeyondATenthOfScale) {
  SelectFile(kSourceStillImage, u"/pictures/p.jpg");
  script.log->Clear();
  EXPECT_EQ(Zoom(80, 60, 240, 180), S_OK);  // width 160: scale 2
  EXPECT_EQ(Peer(engine).CurrentScale(), 2.0);
  EXPECT_EQ(script.log->Count("SetOutputSize 640x480"), 1);
  // Only the source renders larger; the camera's own output size is untouched by the zoom.
  EXPECT_EQ(Peer(engine).OutputWidth(), 320);
  Zoom(85, 60, 235, 180);  // width 150: about 2.13, a change of 0.13
  EXPECT_EQ(script.log->Count("SetOutputSize 682x512"), 1);
  script.log->Clear();
  Zoom(82, 60, 237, 180);                     // width 155: about 2.06 against 2.13
  EXPECT_EQ(script.log->Calls().size(), 0u);  // a refresh: nothing asked of the source
  EXPECT_NEAR(Peer(engine).CurrentScale(), 320.0 / 150.0, 1e-12);

  // A later source is created at the size the last still picture used.
  script.requests.clear();
  int32_t device = kSourceCaptureDevice;
  SourceDescriptor d{};
  d.deviceArea[0] = 7;
  // Going from 2.133 back to 2 is again a change of more than 0.1, so the size in use returns to
  // 640x480.
  Zoom(80, 60, 240, 180);
  KVX_SelectSource(&device, &d);
  ASSERT_FALSE(script.requests.empty());
  EXPECT_EQ(script.requests.back(), "0 640x480");
}

// The requested scale is recorded and the compositor's zoom is switched on, but the scale used for
// sizing sources stays at 1.
TEST_F(SourceSelectionTest, ZoomOnAMovingSourceOnlyRefreshesAndKeepsTheScale) {
  SelectFile(kSourceMediaFile, u"/videos/a.mp4");
  EXPECT_EQ(Zoom(80, 60, 240, 180), S_OK);
  EXPECT_EQ(Peer(engine).CurrentScale(), 1.0);
  EXPECT_EQ(Peer(engine).RequestedScale(), 2.0);
  EXPECT_EQ(engine->Compositor()->zoomActive.load(), 1);
}

TEST_F(SourceSelectionTest, AZoomWithoutWidthOrHeightIsRefused) {
  ZoomRect none{10, 10, 10, 100};
  EXPECT_EQ(KVX_SetDigitalZoom(&none), E_FAIL);
  ZoomRect flat{0, 50, 160, 50};
  EXPECT_EQ(KVX_SetDigitalZoom(&flat), E_FAIL);
  EXPECT_EQ(KVX_SetDigitalZoom(nullptr), E_FAIL);
  EXPECT_EQ(Peer(engine).RequestedScale(), 1.0);
}

// A rectangle of width 320 means no zoom, and this is decided before the height is looked at: a
// height of 0, refused for narrower rectangles, is accepted here.
TEST_F(SourceSelectionTest, AFullWidthZoomOfAnyHeightTurnsTheZoomOff) {
  ASSERT_EQ(Zoom(80, 60, 240, 180), S_OK);
  ASSERT_EQ(engine->Compositor()->zoomActive.load(), 1);
  EXPECT_EQ(Zoom(0, 0, 320, 0), S_OK);
  EXPECT_EQ(engine->Compositor()->zoomActive.load(), 0);
  EXPECT_EQ(Peer(engine).RequestedScale(), 1.0);
  // A width beyond the int32 range is refused, not wrapped.
  EXPECT_EQ(Zoom(-10, 0, INT32_MAX, 240), E_FAIL);
  EXPECT_EQ(Peer(engine).RequestedScale(), 1.0);
}

// At scale 2 the doubled width would be 4294967294, so it is held at 2147483647 while the height
// doubles from 1 to 2. The source is given both the plain size and the scaled one.
TEST_F(SourceSelectionTest, AScaledSizeBeyondTheInt32RangeIsHeldAtItsLimit) {
  SelectFile(kSourceStillImage, u"/pictures/p.jpg");
  Zoom(80, 60, 240, 180);  // scale 2
  script.log->Clear();
  fakes.SetClientSize(INT32_MAX, 1);
  // The fixture sets the poll period to an hour, so the poll is posted by hand.
  engine->Post({kCmdPollOutputSize, 0});
  Barrier();
  EXPECT_EQ(script.log->Count("SetOutputSize 2147483647x1"), 1);
  EXPECT_EQ(script.log->Count("SetOutputSize 2147483647x2"), 1);
}

TEST_F(SourceSelectionTest, TheOutputFollowsTheSizeTheCamerasClientsAskFor) {
  SelectFile(kSourceMediaFile, u"/videos/a.mp4");
  KVX_Stop();
  // The logo frame of a stop is drawn after the stop has answered; without this barrier it could
  // slip into the counts taken below.
  Barrier();
  script.log->Clear();
  fakes.SetClientSize(640, 480);
  const int pushed = fakes.framesPushed.load();
  std::string before = debug.Text();
  engine->Post({kCmdPollOutputSize, 0});
  Barrier();
  EXPECT_EQ(Peer(engine).OutputWidth(), 640);
  EXPECT_EQ(Peer(engine).OutputHeight(), 480);
  EXPECT_EQ(script.log->Count("SetOutputSize 640x480"), 1);
  EXPECT_EQ(fakes.framesPushed.load(), pushed + 1);
  EXPECT_EQ(fakes.lastPushedWidth.load(), 640);
  // The logo source is resized along with the selected one, since it supplies the frame shown
  // while stopped.
  EXPECT_EQ(script.logoLog->Count("SetOutputSize 640x480"), 1);
  EXPECT_GT(debug.Text().size(), before.size());  // stopped with a moving source: the logo
  // The same size again changes nothing.
  engine->Post({kCmdPollOutputSize, 0});
  Barrier();
  EXPECT_EQ(fakes.framesPushed.load(), pushed + 1);
}

// Without a source the rate falls back to 15; the fake reports 25. After the release the rate
// query still answers 15, while a selection fails.
TEST_F(SourceSelectionTest, DirectQueriesAnswerWithoutASource) {
  EXPECT_EQ(KVX_GetSrcFps(), 15.0);
  uintptr_t parent = 1;
  EXPECT_EQ(KVX_CreateDevSetupDlg(&parent), E_FAIL);
  EXPECT_EQ(KVX_SetGraphEventCallback(0), E_FAIL);
  EXPECT_EQ(KVX_SetGraphEventCallback(0x77), S_OK);
  EXPECT_EQ(Peer(engine).GraphEventCallback(), 0x77u);
  SelectFile(kSourceMediaFile, u"/videos/a.mp4");
  EXPECT_EQ(KVX_GetSrcFps(), 25.0);
  EXPECT_EQ(KVX_CreateDevSetupDlg(&parent), S_OK);
  KVX_Release();
  EXPECT_EQ(KVX_GetSrcFps(), 15.0);
  int32_t kind = 1;
  SourceDescriptor d{};
  EXPECT_EQ(KVX_SelectSource(&kind, &d), E_FAIL);
}

TEST_F(SourceSelectionTest, PreviewRendersTheCopyAndAsksForAFreshOne) {
  class PreviewEffect : public EffectObject {
   public:
    int32_t Process(int32_t, int32_t* flags, EffectFrameSet* set) override {
      ++calls;
      lastInputWidth = set->inputImage->width;
      lastOutputPixels = set->outputList[0]->pixelHeader;
      if (restart) *flags |= kRestartPreview;
      return 1;
    }
    int32_t Restart() override { return ++restarts; }
    int calls = 0, restarts = 0, lastInputWidth = 0;
    bool restart = false;
    PixelHeader* lastOutputPixels = nullptr;
  } effect;
  ImageDescriptor host{};
  EXPECT_EQ(KVX_GetPreviewFrame(nullptr, &host), E_FAIL);
  EXPECT_EQ(KVX_GetPreviewFrame(&effect, nullptr), E_FAIL);
  // Null arguments are turned away before a copy is posted to the worker.
  EXPECT_FALSE(engine->IsQueued(kCmdCopyPreview));

  EXPECT_EQ(KVX_BeginPreview(160, 120), S_OK);
  EXPECT_EQ(Peer(engine).PreviewReady(), 1);
  // The effect raises the restart flag during its frame, and the engine answers with exactly one
  // Restart call.
  effect.restart = true;
  EXPECT_EQ(KVX_GetPreviewFrame(&effect, &host), S_OK);
  EXPECT_EQ(effect.calls, 1);
  EXPECT_EQ(effect.restarts, 1);
  EXPECT_EQ(effect.lastInputWidth, 160);
  EXPECT_EQ(host.width, 160);
  EXPECT_EQ(host.pixelHeader, &Peer(engine).PreviewImage().pixelHeader);
  // The call above renders the existing copy and posts a request for the next; the ready flag
  // drops from 1 to 0 only once the worker has served it.
  Barrier();
  EXPECT_EQ(Peer(engine).PreviewReady(), 0);  // the copy was made
  EXPECT_EQ(KVX_EndPreview(), S_OK);
  EXPECT_EQ(Peer(engine).PreviewImage().pixelHeader.pixels, nullptr);
  // With the engine gone, ending a preview still succeeds, while beginning one, taking a snapshot
  // or setting the logo fails.
  KVX_Release();
  EXPECT_EQ(KVX_EndPreview(), S_OK);
  EXPECT_EQ(KVX_BeginPreview(1, 1), E_FAIL);
  EXPECT_EQ(KVX_DoSnapShot(&host), E_FAIL);
  EXPECT_EQ(KVX_EnableLogoShow(0), E_FAIL);
}

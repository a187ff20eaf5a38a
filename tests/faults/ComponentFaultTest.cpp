// Faults at every outside call: the engine runs over the real components (the test-pattern
// camera, FFmpeg on a clip, the picture decoder, libyuv, the shared-memory camera), with a
// fake in front of them that makes one entry point fail (an error, a short read, a zero size, a
// frame of another size) while the engine starts, selects a source, plays, or is torn down.
// Whatever fails, every export answers, the engine serves the next source, and nothing the
// components handed out is lost or left open.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/KvxApi.h"
#include "engine/EngineSeams.h"
#include "engine/VideoEngine.h"
#include "platform/DravCore.h"
#include "platform/Nimbrel.h"
#include "platform/Ostrel.h"
#include "platform/Oxtell.h"
#include "platform/Pellucam.h"
#include "platform/uQb.h"
#include "platform/uRovenna.h"
#include "platform/uTessary.h"
#include "tests/engine/EngineTestPeer.h"
#include "tests/fakes/FaultingComponents.h"
#include "tests/fakes/TestClock.h"
#include "tests/support/ClipWriter.h"
#include "tests/support/PictureFixtures.h"

namespace {

enum class Phase { kStart, kSelection, kPlayback, kTeardown };
const Phase kPhases[] = {Phase::kStart, Phase::kSelection, Phase::kPlayback, Phase::kTeardown};
const char* PhaseName(Phase p) {
  switch (p) {
    case Phase::kStart:
      return "start";
    case Phase::kSelection:
      return "selection";
    case Phase::kPlayback:
      return "playback";
    case Phase::kTeardown:
      return "teardown";
  }
  return "?";
}

// The sources: the test-pattern camera, a clip and a picture through the media library, and a
// picture through the picture component.
enum class Kind { kCapture, kMedia, kMediaStill, kPicture };
const char* KindName(Kind k) {
  switch (k) {
    case Kind::kCapture:
      return "capture";
    case Kind::kMedia:
      return "media";
    case Kind::kMediaStill:
      return "media still";
    case Kind::kPicture:
      return "picture";
  }
  return "?";
}

struct FaultCase {
  std::string entry;
  FaultMode mode;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.entry << " " << FaultModeName(c.mode); }

// The sources an entry is reached through: its own component's, or one of each for the
// components every frame uses.
std::vector<Kind> KindsFor(const std::string& entry) {
  if (entry.rfind("Nimbrel", 0) == 0) return {Kind::kCapture};
  if (entry.rfind("MI", 0) == 0 || entry == "QbOpenFile") return {Kind::kMedia, Kind::kMediaStill};
  if (entry.rfind("Drav0", 0) == 0) return {Kind::kPicture};
  return {Kind::kCapture, Kind::kMedia, Kind::kPicture};
}

int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n - 1;  // the listing's own
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A host effect that copies nothing and always succeeds, for the preview.
class PreviewEffect : public EffectObject {
 public:
  int32_t Process(int32_t, int32_t*, EffectFrameSet*) override { return 1; }
};

class ComponentFaultTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const ClipSpec clip{"mpeg4", "mp4", 320, 240, 25, 1, 30};
    ASSERT_TRUE(WriteClip(dir_->Path("a.mp4"), clip));
    ASSERT_TRUE(WriteClip(dir_->Path("b.mp4"), clip));
    const PixelFunction bars = [](int x, int y) {
      return Rgba{static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 5), 90, 255};
    };
    WriteFile(dir_->Path("a.png"), EncodePng(200, 150, bars, false));
    WriteFile(dir_->Path("b.jpg"), EncodeJpeg(240, 180, bars));
    WriteFile(dir_->Path("c.png"), EncodePng(240, 180, bars, true));
    WriteFile(dir_->Path("Logo.jpg"), EncodeJpeg(160, 120, bars));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    setenv("PELLUCAM_NAMESPACE", ("faults" + std::to_string(getpid()) + ".").c_str(), 1);
    setenv("NIMBREL_TEST_PATTERN", "1", 1);
    SetExecutablePathForTest(dir_->Path("host"));  // the logo beside it
    ResetEngineSeams();
    EngineLimitsForTest().pollPeriodMs = 3600000;  // polls are posted by the test
    clock_.realPauseMs = 2;
    InstallRealNimbrel();
    InstallRealTessary();
    InstallRealDravCore();
    InstallRealRovenna();
    InstallRealPellucam();
    InstallRealOstrel();
    InstallRealQb();
    InstallRealOxtell();
    faults_ = std::make_unique<FaultingComponents>();
  }

  void TearDown() override {
    KVX_Release();
    faults_.reset();
    SetExecutablePathForTest("");
    ResetEngineSeams();
  }

  static SourceDescriptor Descriptor(Kind kind, bool second) {
    SourceDescriptor d{};
    std::string text;
    if (kind == Kind::kCapture) {
      std::memcpy(d.deviceArea, kNimbrelTestPatternPath, sizeof(kNimbrelTestPatternPath));
      return d;
    }
    text = dir_->Path(kind == Kind::kMedia ? (second ? "b.mp4" : "a.mp4") : (second ? "b.jpg" : "a.png"));
    if (kind == Kind::kMediaStill && second) text = dir_->Path("c.png");
    for (size_t i = 0; i < text.size(); ++i) d.path[i] = static_cast<char16_t>(text[i]);
    return d;
  }

  static int32_t Select(Kind kind, bool second) {
    const int32_t kinds[] = {kSourceCaptureDevice, kSourceMediaFile, kSourceMediaFile, kSourceStillImage};
    const SourceDescriptor d = Descriptor(kind, second);
    return KVX_SelectSource(&kinds[static_cast<int>(kind)], &d);
  }

  // The frames the worker makes while it plays, ended by the source's end or a failed read.
  static void Play() {
    KVX_Run();
    const int offered = FaultingComponents::current->FramesOffered();
    WaitUntil(
        [&] {
          VideoEngine* e = GetEngine();
          return e == nullptr || e->State() != kStatePlaying ||
                 FaultingComponents::current->FramesOffered() >= offered + 5;
        },
        2000);
  }

  // The camera's clients ask for another size; the next poll follows it.
  void NewClientSize(int32_t width, int32_t height) {
    faults_->SetClientSize(width, height);
    if (VideoEngine* e = GetEngine()) e->Post({kCmdPollOutputSize, 0});
    uint8_t selector[8] = {};
    KVX_GetDevNum(selector);  // served after the poll
  }

  // Everything a host does while a source plays, each call answering.
  void Exercise(Kind kind) {
    Play();
    NewClientSize(640, 480);
    Play();
    const ZoomRect zoom{80, 60, 240, 180};
    KVX_SetDigitalZoom(&zoom);
    Play();
    const ZoomRect whole{0, 0, 320, 240};
    KVX_SetDigitalZoom(&whole);
    NewClientSize(0, 0);
    KVX_Pause();
    int32_t position = 500;
    KVX_Seek(&position);
    int32_t now = 0, duration = 0;
    KVX_GetPlayTime(&now, &duration);
    KVX_GetSrcFps();
    uintptr_t window = 1;
    KVX_CreateDevSetupDlg(&window);
    if (kind == Kind::kMedia) {
      const SourceDescriptor d = Descriptor(kind, false);
      KVX_IsMediaSupport(d.path);
    }
    uint8_t selector[8] = {};
    KVX_GetDevNum(selector);
    Play();
    std::vector<uint8_t> pixels(320 * 240 * 4);
    PixelHeader header{kBottomUpTag, 320 * 4, pixels.data(), 320, 240, 0, 4};
    ImageDescriptor shot{};
    shot.width = 320;
    shot.height = 240;
    shot.pixelHeader = &header;
    KVX_DoSnapShot(&shot);
    PreviewEffect preview;
    ImageDescriptor previewImage{};
    KVX_BeginPreview(160, 120);
    KVX_GetPreviewFrame(&preview, &previewImage);
    KVX_GetPreviewFrame(&preview, &previewImage);
    KVX_EndPreview();
    char16_t name[64];
    KVX_GetVDName(name, 64);
    KVX_GetAppConnNum();
  }

  // One engine's life with the fault armed in one phase; then the engine (or the next one)
  // must serve a good source.
  void RunPhase(Phase phase, Kind kind) {
    const FaultCase& c = GetParam();
    auto arm = [&](Phase p) {
      if (p == phase) faults_->Arm(c.entry, c.mode);
    };
    auto disarm = [&](Phase p) {
      if (p == phase) faults_->Disarm();
    };
    SCOPED_TRACE(std::string(PhaseName(phase)) + ", " + KindName(kind));
    const uintptr_t window = 0x5150;

    uint8_t selector[8] = {};
    arm(Phase::kStart);
    const int32_t started = KVX_Initialize(&window);
    KVX_GetDevNum(selector);  // answered once the worker has started (or has given up)
    disarm(Phase::kStart);
    if (Failed(started)) {
      EXPECT_EQ(started, E_FAIL);
      EXPECT_EQ(GetEngine(), nullptr);
      ASSERT_EQ(KVX_Initialize(&window), S_OK);  // a failed start leaves nothing in the way
    } else if (Peer(GetEngine()).WorkerEnded()) {
      // A worker that could not start serves nothing; every call still answers, and the next
      // engine starts clean.
      EXPECT_EQ(Select(kind, false), E_FAIL);
      EXPECT_EQ(KVX_Run(), S_OK);
      EXPECT_EQ(KVX_GetDevNum(selector), 0);
      EXPECT_EQ(KVX_Release(), S_OK);
      ASSERT_EQ(KVX_Initialize(&window), S_OK);
    }
    ASSERT_FALSE(Peer(GetEngine()).WorkerEnded());
    // Face focus costs a detection a frame: on only where its component is the one failing.
    KVX_EnableFaceTracking(c.entry == "MDShowFocus" ? 1 : 0);

    arm(Phase::kSelection);
    const int32_t selected = Select(kind, false);
    disarm(Phase::kSelection);
    // A selection answers success exactly when it installed its source.
    EXPECT_EQ(Succeeded(selected), Peer(GetEngine()).Source() != nullptr) << std::hex << selected;

    arm(Phase::kPlayback);
    Exercise(kind);
    disarm(Phase::kPlayback);

    // The same engine serves a good source after the fault.
    ASSERT_NE(GetEngine(), nullptr);
    EXPECT_EQ(KVX_Close(), S_OK);
    EXPECT_EQ(Select(kind, true), S_OK);
    const int delivered = faults_->FramesDelivered();
    EXPECT_EQ(KVX_Run(), S_OK);
    EXPECT_TRUE(WaitUntil([&] { return faults_->FramesDelivered() >= delivered + 1; }, 5000))
        << "no frame reached the camera after the fault";

    arm(Phase::kTeardown);
    KVX_Stop();
    KVX_Close();
    EXPECT_EQ(KVX_Release(), S_OK);
    disarm(Phase::kTeardown);
    EXPECT_EQ(GetEngine(), nullptr);

    // Nothing the components handed out is left: every media object, picture object and
    // image descriptor came back, the media library is uninitialised as often as it was
    // initialised, and no descriptor is left open.
    EXPECT_EQ(faults_->LiveMediaObjects(), 0);
    EXPECT_EQ(faults_->LivePictureObjects(), 0);
    EXPECT_EQ(faults_->LiveDescriptors(), 0);
    EXPECT_EQ(faults_->LiveMediaInitializations(), 0);
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore_);
  }

  void WarmUp() {
    // Libraries open what they keep for the process on first use (OpenCV's cascade, FFmpeg's
    // tables): one clean run first, then the descriptors are counted.
    const uintptr_t window = 1;
    ASSERT_EQ(KVX_Initialize(&window), S_OK);
    KVX_EnableFaceTracking(1);
    for (Kind k : {Kind::kCapture, Kind::kMedia, Kind::kPicture}) {
      Select(k, false);
      Play();
    }
    KVX_Release();
    descriptorsBefore_ = OpenDescriptors();
  }

  static TempDir* dir_;
  TestClock clock_;
  std::unique_ptr<FaultingComponents> faults_;
  int descriptorsBefore_ = 0;
};

TempDir* ComponentFaultTest::dir_ = nullptr;

TEST_P(ComponentFaultTest, EveryPhaseAnswersKeepsServingAndLosesNothing) {
  WarmUp();
  for (Kind kind : KindsFor(GetParam().entry)) {
    for (Phase phase : kPhases) RunPhase(phase, kind);
  }
  // The scenario reaches the entry: a case whose fault never answered would test nothing.
  EXPECT_GT(faults_->Hits(), 0) << GetParam().entry << " was never called with its fault armed";
}

std::vector<FaultCase> AllCases() {
  std::vector<FaultCase> cases;
  for (const FaultEntry& e : FaultingComponents::Entries()) {
    for (FaultMode m : e.modes) cases.push_back({e.name, m});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EachOutsideCall, ComponentFaultTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& test) {
                           return test.param.entry + "_" + FaultModeName(test.param.mode);
                         });

}  // namespace

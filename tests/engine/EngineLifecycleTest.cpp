/*
 * Drives the engine through its exported calls from construction to release, with faults injected
 * at chosen steps. The host thread calls in, a worker thread serves the posted commands, and gates
 * in the fakes hold that worker at a known point. Limits and faults are set before the engine or
 * call they affect. The fakes' counters then show whether set-up and tear-down balance, and
 * whether a caller that gave up left the worker's memory alive.
 */
#include "tests/engine/EngineTestPeer.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

// One way for KVX_Initialize to fail. The name becomes the test's suffix, and inject runs just
// before the call.
struct ConstructionFault {
  const char* name;
  std::function<void(EngineFakes&)> inject;
};

class ConstructionFailureTest : public EngineTest, public ::testing::WithParamInterface<ConstructionFault> {};

}  // namespace

// Breaks one step, checks that nothing stays behind, then initialises again in the same process,
// so leftover global state would show in the second half.
TEST_P(ConstructionFailureTest, FailsCleanlyAndALaterInitializeStartsFresh) {
  GetParam().inject(fakes);
  EXPECT_EQ(KVX_Initialize(&window), E_FAIL);
  EXPECT_EQ(GetEngine(), nullptr);
  // The counters are compared with each other because the cases fail at different steps, after
  // different amounts of set-up.
  EXPECT_EQ(fakes.mediaInits.load(), fakes.mediaUninits.load());
  EXPECT_EQ(fakes.oxtellStarts.load(), fakes.oxtellStops.load());
  EXPECT_EQ(KVX_Run(), E_FAIL);

  // The queue and thread faults are global and are cleared here; the faults held by the fakes are
  // cleared by hand below. The poll period is set after the reset, as in SetUp.
  ResetEngineSeams();
  EngineLimitsForTest().pollPeriodMs = 3600000;
  fakes.failMediaInitAtCall = 0;
  fakes.pellucamOpenResult = 0;
  ASSERT_EQ(KVX_Initialize(&window), S_OK);
  EXPECT_NE(GetEngine(), nullptr);
  EXPECT_EQ(KVX_Release(), S_OK);
  EXPECT_EQ(fakes.mediaInits.load(), fakes.mediaUninits.load());
  EXPECT_EQ(fakes.oxtellStarts.load(), fakes.oxtellStops.load());
}

INSTANTIATE_TEST_SUITE_P(
    EachFailingStep, ConstructionFailureTest,
    ::testing::Values(
        ConstructionFault{"MediaInit", [](EngineFakes& f) { f.failMediaInitAtCall = 1; }},
        ConstructionFault{"VirtualCameraOpen", [](EngineFakes& f) { f.pellucamOpenResult = -1; }},
        ConstructionFault{"Queue", [](EngineFakes&) { EngineFaultsForTest().failQueueInit = true; }},
        ConstructionFault{"Thread", [](EngineFakes&) { EngineFaultsForTest().failThreadCreate = true; }}),
    [](const auto& test) { return test.param.name; });

// With no engine most calls answer E_FAIL. The exceptions are fixed answers: S_OK from Release,
// EndPreview, EnableDenoise and EnableVignetting, no devices, and 15 frames per second.
TEST_F(EngineTest, EveryExportAnswersWithoutAnEngine) {
  ASSERT_EQ(GetEngine(), nullptr);
  int32_t position = 1, duration = 2, count = 5;
  EXPECT_EQ(KVX_Release(), S_OK);
  EXPECT_EQ(KVX_Run(), E_FAIL);
  EXPECT_EQ(KVX_Pause(), E_FAIL);
  EXPECT_EQ(KVX_Stop(), E_FAIL);
  EXPECT_EQ(KVX_Close(), E_FAIL);
  EXPECT_EQ(KVX_Seek(&position), E_FAIL);
  EXPECT_EQ(KVX_GetPlayTime(&position, &duration), E_FAIL);
  EXPECT_EQ(KVX_EnableLoop(0), E_FAIL);
  EXPECT_EQ(KVX_GetDevNum(selector), 0);
  EXPECT_EQ(KVX_EnumDev(selector, &count, 0), E_FAIL);
  // Left untouched here, whereas an enumeration that times out sets the count to 0.
  EXPECT_EQ(count, 5);
  EXPECT_EQ(position, 1);
  EXPECT_EQ(fakes.enumCalls.load(), 0);

  int32_t kind = kSourceMediaFile, use = 1, brightness = 50, contrast = 50;
  SourceDescriptor descriptor{};
  ZoomRect zoom{0, 0, 320, 240};
  ImageDescriptor image{};
  EffectObject* effect = nullptr;
  uintptr_t parent = 1;
  EXPECT_EQ(KVX_SelectSource(&kind, &descriptor), E_FAIL);
  EXPECT_EQ(KVX_SetGraphEventCallback(0x77), E_FAIL);
  EXPECT_EQ(KVX_GetSrcFps(), 15.0);
  EXPECT_EQ(KVX_CreateDevSetupDlg(&parent), E_FAIL);
  EXPECT_EQ(KVX_SetDigitalZoom(&zoom), E_FAIL);
  EXPECT_EQ(KVX_BeginPreview(160, 120), E_FAIL);
  EXPECT_EQ(KVX_GetPreviewFrame(nullptr, &image), E_FAIL);
  EXPECT_EQ(KVX_EndPreview(), S_OK);
  EXPECT_EQ(KVX_DoSnapShot(&image), E_FAIL);
  EXPECT_EQ(KVX_EnableLogoShow(0), E_FAIL);
  EXPECT_EQ(KV_GetCurUsedEffect(&effect), E_FAIL);
  EXPECT_EQ(KVX_SelectEffect(&effect, &use), E_FAIL);
  EXPECT_EQ(KVX_EnableEffect(1), E_FAIL);
  EXPECT_EQ(KVX_EnableAutoEnhance(1), E_FAIL);
  EXPECT_EQ(KVX_EnableFaceTracking(1), E_FAIL);
  EXPECT_EQ(KVX_SetEnhance(&brightness, &contrast, 0, 0), E_FAIL);
  EXPECT_EQ(KVX_EnableDenoise(1), S_OK);
  EXPECT_EQ(KVX_EnableVignetting(1), S_OK);
}

TEST_F(EngineTest, ASecondInitializeKeepsTheFirstEngineAndItsWindow) {
  VideoEngine* first = Start();
  uintptr_t other = 0x9999;
  EXPECT_EQ(KVX_Initialize(&other), S_OK);
  EXPECT_EQ(GetEngine(), first);
  // Still 0x5150 and not 0x9999: the second call succeeds without taking its window over.
  EXPECT_EQ(Peer(first).Window(), window);
  EXPECT_EQ(KVX_Release(), S_OK);
  EXPECT_EQ(KVX_Release(), S_OK);
  EXPECT_EQ(GetEngine(), nullptr);
}

TEST_F(EngineTest, InitializeReleaseInitializeGivesFreshDefaults) {
  VideoEngine* e = Start();
  // Moves one setting off its default (loop 0 is kept as LoopOff 1), so that the 0 read from the
  // second engine proves nothing was carried over.
  KVX_EnableLoop(0);
  EXPECT_EQ(Peer(e).LoopOff(), 1);
  ASSERT_EQ(KVX_Release(), S_OK);
  e = Start();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Peer(e).FrameInterval(), 60u);
  EXPECT_EQ(Peer(e).OutputWidth(), 320);
  EXPECT_EQ(Peer(e).OutputHeight(), 240);
  EXPECT_EQ(Peer(e).SourceRequestWidth(), 320);
  EXPECT_EQ(Peer(e).SourceRequestHeight(), 240);
  EXPECT_EQ(Peer(e).CurrentScale(), 1.0);
  EXPECT_EQ(Peer(e).RequestedScale(), 1.0);
  EXPECT_EQ(Peer(e).LogoShow(), 1);
  EXPECT_EQ(Peer(e).LoopOff(), 0);
  EXPECT_EQ(e->State(), kStateStopped);
  EXPECT_EQ(Peer(e).Source(), nullptr);
  EXPECT_EQ(Peer(e).TimerId(), PollTimer::kTimerId);
  EXPECT_EQ(Peer(e).OutputBuffer().pixelHeader.width, 320);
  EXPECT_EQ(Peer(e).OutputBuffer().pixelHeader.height, 240);
}

TEST_F(EngineTest, TheWorkerUninitialisesWhatItInitialised) {
  Start();
  // The host thread's and the worker's.
  EXPECT_TRUE(WaitUntil([&] { return fakes.mediaInits.load() == 2; }));
  KVX_Release();
  // Read without waiting: Release returns only after a worker that ends in time has undone its own
  // initialisation.
  EXPECT_EQ(fakes.mediaUninits.load(), 2);
  EXPECT_EQ(fakes.pellucamCloses.load(), 1);
}

TEST_F(EngineTest, APathTooLongForTheHostDirectoryGivesNoLogoPath) {
  // 306 characters in all, 302 of them directory with its final slash. The engine must still
  // start, only without a host directory.
  std::string longDir = "/" + std::string(300, 'd') + "/host";
  SetExecutablePathForTest(longDir);
  VideoEngine* e = Start();
  SetExecutablePathForTest("");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Peer(e).HostDirectory()[0], u'\0');
}

TEST_F(EngineTest, HostDirectoryEndsWithASeparator) {
  SetExecutablePathForTest("/opt/host/bin/kvxcam");
  VideoEngine* e = Start();
  SetExecutablePathForTest("");
  EXPECT_EQ(std::u16string(Peer(e).HostDirectory()), u"/opt/host/bin/");
}

TEST_F(EngineTest, ThePollTimerPostsWhileTheEngineLivesAndStopsWithIt) {
  // Format queries stand for polls here. After the release, 40 ms is eight periods, enough for a
  // surviving timer to show itself.
  EngineLimitsForTest().pollPeriodMs = 5;
  Start();
  ASSERT_TRUE(WaitUntil([&] { return fakes.formatQueries.load() >= 3; }));
  KVX_Release();
  const int after = fakes.formatQueries.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(fakes.formatQueries.load(), after);
}

TEST_F(EngineTest, AWorkerThatCannotInitialiseAnswersNothing) {
  // Call 1 is the host thread's, so KVX_Initialize succeeds and the engine exists without a
  // serving worker.
  fakes.failMediaInitAtCall = 2;  // the worker's own initialisation
  VideoEngine* e = Start();
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return Peer(e).WorkerEnded(); }));
  int32_t position = 5, count = 4;
  EXPECT_EQ(KVX_Seek(&position), E_ENGINE_TIMEOUT);
  EXPECT_EQ(KVX_GetDevNum(selector), 0);
  EXPECT_EQ(KVX_EnumDev(selector, &count, 0), E_ENGINE_TIMEOUT);
  EXPECT_EQ(count, 0);
  // Run reports success even with the worker gone, so its S_OK does not prove that the command was
  // served.
  EXPECT_EQ(KVX_Run(), S_OK);
  // A wait without limit ends too.
  EXPECT_EQ(e->SyncCall({kCmdSelectEffect, 0}, false, false, kInfinite), VideoEngine::Answer::kWorkerGone);
  EXPECT_EQ(Peer(e).WorkerThread().Join(1000), WaitResult::kSignalled);
  EXPECT_EQ(Peer(e).WorkerThread().ExitCode(), -1);
  EXPECT_EQ(KVX_Release(), S_OK);
}

TEST_F(EngineTest, AnUnknownCodeEndsTheWorkerWithMinusOne) {
  VideoEngine* e = Start();
  // The worker does not know code 6 and ends as it does after a failed initialisation, with exit
  // code -1. Release must cope with a worker that has already gone.
  e->Post({6, 0});
  ASSERT_TRUE(WaitUntil([&] { return Peer(e).WorkerEnded(); }));
  EXPECT_EQ(Peer(e).WorkerThread().Join(1000), WaitResult::kSignalled);
  EXPECT_EQ(Peer(e).WorkerThread().ExitCode(), -1);
  EXPECT_EQ(KVX_Release(), S_OK);
}

TEST_F(EngineTest, AStuckWorkerIsLeftAliveAndReleaseStillReturns) {
  EngineLimitsForTest().playbackWaitMs = 20;
  EngineLimitsForTest().quitWaitMs = 20;
  VideoEngine* e = Start();
  // The log is shared, so it can still be read after the source has been destroyed.
  auto log = std::make_shared<FakeSourceLog>();
  Select(log, kSourceMediaFile, [&](FakeVideoSource& s) { s.gate = &Gate(); });
  EXPECT_EQ(KVX_Stop(), S_OK);  // the worker is now held inside the source's Stop
  ASSERT_TRUE(WaitUntil([&] { return log->Count("Stop") == 1; }));
  // The worker outlasts the 20 ms quit wait, so Release hands the engine over instead of
  // destroying it. The source must survive until the gate opens, because the worker is still
  // inside its Stop.
  EXPECT_EQ(KVX_Release(), S_OK);
  EXPECT_EQ(GetEngine(), nullptr);
  EXPECT_NE(debug.Text().find("did not end"), std::string::npos);
  EXPECT_FALSE(log->destroyed.load());
  Gate().Set();
  EXPECT_TRUE(WaitForHandedOverEngines(10000));
  EXPECT_TRUE(log->destroyed.load());
  (void)e;
}

TEST_F(EngineTest, AnEnumerationTheCallerGaveUpOnIsFinishedSafely) {
  EngineLimitsForTest().enumWaitMs = 20;
  Start();
  fakes.enumGate = &Gate();
  int32_t count = 9;
  // The worker is held in this enumeration, so the KVX_GetDevNum below queues behind it and times
  // out too. Those are the two calls counted once the gate opens.
  EXPECT_EQ(KVX_EnumDev(selector, &count, 77), E_ENGINE_TIMEOUT);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(KVX_GetDevNum(selector), 0);
  // The worker now writes into the request the callers gave up on; it must still be alive.
  Gate().Set();
  EXPECT_TRUE(WaitUntil([&] { return fakes.enumCalls.load() == 2; }));
  EngineLimitsForTest().enumWaitMs = 10000;
  fakes.enumGate = nullptr;
  // A late answer may still land while the next call waits and end its wait early; the
  // enumerations after it are answered in full.
  EXPECT_TRUE(WaitUntil([&] { return KVX_GetDevNum(selector) == 3; }));
}

// A seek that stopped waiting is answered late, while an enumeration waits: that answer is not
// the enumeration's. The enumeration returns only once the proxy is done with the host's list,
// with the proxy's own count and result, so the host may free the list after the call.
TEST_F(EngineTest, AnEnumerationIsNotEndedByAnotherCallsLateAnswer) {
  // Only the seek's wait is shortened; the enumeration keeps its own limit, so it is still waiting
  // when the late answer comes.
  EngineLimitsForTest().playbackWaitMs = 20;
  Start();
  // Two gates, because the worker is held twice: first in the seek, then in the proxy.
  Event seekGate(true, false);
  Event enumGate(true, false);
  Select(std::make_shared<FakeSourceLog>(), kSourceMediaFile,
         [&](FakeVideoSource& s) { s.seekGate = &seekGate; });
  const int32_t position = 1000;
  ASSERT_EQ(KVX_Seek(&position), E_ENGINE_TIMEOUT);  // the worker waits inside the seek

  fakes.enumCount = 2;
  fakes.enumResult = S_FALSE;  // a result of the enumeration's own, unlike the seek's
  fakes.enumGate = &enumGate;
  std::atomic<bool> returned{false};
  int32_t count = 7;
  HRESULT result = E_FAIL;
  // KVX_EnumDev blocks until enumGate opens, and this thread opens it, so the call needs a thread
  // of its own.
  std::thread host([&] {
    result = KVX_EnumDev(selector, &count, 0x4000);
    returned = true;
  });
  seekGate.Set();                                                       // the seek's late answer
  ASSERT_TRUE(WaitUntil([&] { return fakes.enumCalls.load() == 1; }));  // the worker is in the proxy
  // One worker serves both commands, so being in the proxy means the seek is over. Only a mistaken
  // answer could have ended the call by now.
  EXPECT_FALSE(returned.load()) << "the enumeration took the seek's answer for its own";
  enumGate.Set();
  // The result and count are plain variables written by the other thread; joining makes them
  // readable here.
  host.join();
  EXPECT_EQ(result, S_FALSE);
  EXPECT_EQ(count, 2);
  // The gate is on this stack while the fakes live on into TearDown, so the pointer must not
  // outlast it.
  fakes.enumGate = nullptr;
}

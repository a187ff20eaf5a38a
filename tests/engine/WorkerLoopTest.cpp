#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <thread>

#include "tests/engine/EngineTestPeer.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

class WorkerLoopTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine = Start();
    ASSERT_NE(engine, nullptr);
  }
  int Logos() {
    std::string text = debug.Text();
    int n = 0;
    for (size_t at = text.find("Show Logo\n"); at != std::string::npos; at = text.find("Show Logo\n", at + 1))
      ++n;
    return n;
  }
  VideoEngine* engine = nullptr;
  std::shared_ptr<FakeSourceLog> log = std::make_shared<FakeSourceLog>();
};

}  // namespace

TEST_F(WorkerLoopTest, StopPauseAndCloseWithoutASourceStillChangeTheStateAndAnswer) {
  struct Case {
    int32_t (*call)();
    int32_t state;
  };
  const Case cases[] = {{KVX_Pause, kStatePaused}, {KVX_Stop, kStateStopped}, {KVX_Close, kStateClosed}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), S_OK);
    EXPECT_EQ(engine->State(), c.state);
  }
  EXPECT_EQ(engine->LastResult(), E_FAIL);  // nothing stored a result
}

TEST_F(WorkerLoopTest, RunWithoutASourceAnswersZeroAndKeepsTheState) {
  KVX_Pause();
  EXPECT_EQ(KVX_Run(), S_OK);
  EXPECT_EQ(engine->LastResult(), E_FAIL);
  EXPECT_EQ(engine->State(), kStatePaused);
}

TEST_F(WorkerLoopTest, SelectingAMovingSourceShowsTheLogoAndSetsTheInterval) {
  struct Case {
    double rate;
    uint32_t interval;
  };
  // KVX_Initialize returns as soon as the first frame is out; the worker notes it after.
  Barrier();
  // 1000 / rate truncated, held within 1 ms and 2 s so that an absurd rate neither spins nor
  // parks the worker; a rate of zero or less, or not a number, keeps the interval in force.
  for (const Case& c :
       {Case{25.0, 40}, Case{30.0, 33}, Case{29.97, 33}, Case{0.0, 33}, Case{-5.0, 33}, Case{5000.0, 1},
        Case{1e-9, 2000}, Case{std::nan(""), 2000}, Case{0.5, 2000}, Case{1000.0, 1}, Case{HUGE_VAL, 1}}) {
    const int before = Logos();
    Select(log, kSourceMediaFile, [&](FakeVideoSource& s) { s.frameRate = c.rate; });
    EXPECT_EQ(Peer(engine).FrameInterval(), c.interval) << c.rate;
    EXPECT_EQ(engine->State(), kStateSourceSelected);
    EXPECT_EQ(engine->LastResult(), S_OK);
    EXPECT_EQ(Logos(), before + 1);
  }
  EXPECT_EQ(log->Count("ReadFrame"), 0);  // a moving source is not read before it runs
}

TEST_F(WorkerLoopTest, AFailedOpenKeepsTheInstalledSource) {
  auto firstLog = std::make_shared<FakeSourceLog>();
  FakeVideoSource* first = Select(firstLog, kSourceMediaFile);
  auto secondLog = std::make_shared<FakeSourceLog>();
  Select(secondLog, kSourceMediaFile,
         [](FakeVideoSource& s) { s.openResult = static_cast<HRESULT>(0x80070002); });
  EXPECT_EQ(engine->LastResult(), static_cast<HRESULT>(0x80070002));
  EXPECT_EQ(engine->State(), kStateSourceSelected);
  EXPECT_TRUE(secondLog->destroyed.load());
  EXPECT_FALSE(firstLog->destroyed.load());
  EXPECT_EQ(Peer(engine).Source(), first);
}

TEST_F(WorkerLoopTest, SelectingAStillPictureDeliversItAtOnceAtTheScaledSize) {
  const int pushed = fakes.framesPushed.load();
  Select(log, kSourceStillImage);
  EXPECT_EQ(log->Count("SetOutputSize 320x240"), 1);
  EXPECT_EQ(log->Count("ReadFrame"), 1);
  EXPECT_EQ(fakes.framesPushed.load(), pushed + 1);
}

TEST_F(WorkerLoopTest, RunPlaysAMovingSourceUntilItsEndThenShowsTheLogo) {
  Select(log, kSourceMediaFile, [](FakeVideoSource& s) { s.readsBeforeEnd = 3; });
  const int logos = Logos();
  EXPECT_EQ(KVX_Run(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return engine->State() == kStateStopped; }));
  Barrier();
  EXPECT_EQ(log->Count("Run"), 1);
  EXPECT_EQ(log->Count("ReadFrame"), 4);  // three frames, then the end
  EXPECT_EQ(log->Count("Stop"), 1);
  EXPECT_EQ(Logos(), logos + 1);
}

TEST_F(WorkerLoopTest, WithLoopOffTheLastFrameStaysAtTheEnd) {
  KVX_EnableLoop(0);
  Select(log, kSourceMediaFile, [](FakeVideoSource& s) { s.readsBeforeEnd = 1; });
  const int logos = Logos();
  KVX_Run();
  ASSERT_TRUE(WaitUntil([&] { return engine->State() == kStateStopped; }));
  Barrier();
  EXPECT_EQ(Logos(), logos);
  EXPECT_EQ(log->Count("Run"), 1);  // not restarted
}

TEST_F(WorkerLoopTest, ASourceWhoseRunFailsStillPlaysUntilItsFirstFailedRead) {
  Select(log, kSourceMediaFile, [](FakeVideoSource& s) {
    s.runResult = E_FAIL;
    s.readsBeforeEnd = 0;
  });
  KVX_Run();
  ASSERT_TRUE(WaitUntil([&] { return engine->State() == kStateStopped; }));
  EXPECT_EQ(engine->LastResult(), E_FAIL);
}

TEST_F(WorkerLoopTest, RunWhilePlayingPostsNothing) {
  Select(log, kSourceMediaFile, [&](FakeVideoSource& s) { s.gate = &Gate(); });
  KVX_Run();
  ASSERT_EQ(engine->State(), kStatePlaying);
  EXPECT_EQ(KVX_Run(), S_OK);
  Gate().Set();
  KVX_Stop();
  EXPECT_EQ(log->Count("Run"), 1);
}

TEST_F(WorkerLoopTest, RunOnAStillPictureDeliversOneFrameAndStaysStopped) {
  Select(log, kSourceStillImage);
  log->Clear();
  KVX_Run();
  EXPECT_EQ(engine->State(), kStateStopped);
  EXPECT_EQ(engine->LastResult(), S_OK);
  EXPECT_EQ(log->Count("ReadFrame"), 1);
  EXPECT_EQ(log->Count("Run"), 0);
}

TEST_F(WorkerLoopTest, StopAndPauseStoreTheSourcesResults) {
  Select(log, kSourceMediaFile, [](FakeVideoSource& s) {
    s.stopResult = static_cast<HRESULT>(0x80040001);
    s.pauseResult = static_cast<HRESULT>(0x80040002);
  });
  const int logos = Logos();
  KVX_Stop();
  EXPECT_EQ(engine->LastResult(), static_cast<HRESULT>(0x80040001));
  Barrier();  // the logo follows the answer
  EXPECT_EQ(Logos(), logos + 1);
  KVX_Pause();
  EXPECT_EQ(engine->LastResult(), static_cast<HRESULT>(0x80040002));
  EXPECT_EQ(engine->State(), kStatePaused);
}

TEST_F(WorkerLoopTest, StoppingAStillPictureShowsNoLogo) {
  Select(log, kSourceStillImage);
  const int logos = Logos();
  KVX_Stop();
  Barrier();
  EXPECT_EQ(Logos(), logos);
}

TEST_F(WorkerLoopTest, CloseDeletesTheSourceAndShowsTheLogoAsLogoShowSays) {
  struct Case {
    int32_t kind;
    int32_t logoShow;
    int logos;
  };
  for (const Case& c :
       {Case{kSourceMediaFile, 0, 1}, Case{kSourceStillImage, 1, 1}, Case{kSourceStillImage, 0, 0}}) {
    auto caseLog = std::make_shared<FakeSourceLog>();
    Select(caseLog, c.kind);
    engine->SetLogoShow(c.logoShow);
    const int before = Logos();
    EXPECT_EQ(KVX_Close(), S_OK);
    EXPECT_EQ(engine->State(), kStateClosed);
    EXPECT_TRUE(caseLog->destroyed.load());
    EXPECT_EQ(Peer(engine).Source(), nullptr);
    EXPECT_EQ(Logos(), before + c.logos) << c.kind << " " << c.logoShow;
  }
}

TEST_F(WorkerLoopTest, SeekReturnsTheSourcesResultAndShowsTheNewFrame) {
  int32_t position = 5000;
  EXPECT_EQ(KVX_Seek(&position), E_FAIL);  // no source
  Select(log, kSourceMediaFile);
  EXPECT_EQ(KVX_Seek(&position), S_OK);
  EXPECT_EQ(log->Count("Seek 5000"), 1);
  EXPECT_EQ(log->Count("ReadFrame"), 1);
  log->Clear();
  Select(log, kSourceMediaFile, [](FakeVideoSource& s) { s.seekResult = static_cast<HRESULT>(0x80040003); });
  EXPECT_EQ(KVX_Seek(&position), static_cast<HRESULT>(0x80040003));
  EXPECT_EQ(log->Count("ReadFrame"), 0);
  EXPECT_EQ(KVX_Seek(nullptr), E_FAIL);
}

TEST_F(WorkerLoopTest, SeekThatTimesOutReturnsTheTimeoutCode) {
  EngineLimitsForTest().playbackWaitMs = 20;
  Select(log, kSourceMediaFile, [&](FakeVideoSource& s) { s.gate = &Gate(); });
  EXPECT_EQ(KVX_Stop(), S_OK);  // a bounded call that times out still answers 0; the worker is held
  int32_t position = 100;
  EXPECT_EQ(KVX_Seek(&position), E_ENGINE_TIMEOUT);
  Gate().Set();
  // The seek is still carried out later.
  ASSERT_TRUE(WaitUntil([&] { return log->Count("Seek 100") == 1; }));
}

TEST_F(WorkerLoopTest, ABoundedCallKeepsItsLimitBehindACallWithoutLimit) {
  EngineLimitsForTest().playbackWaitMs = 20;
  Select(log, kSourceMediaFile, [&](FakeVideoSource& s) { s.gate = &Gate(); });
  EXPECT_EQ(KVX_Stop(), S_OK);  // the worker is held
  // Another host thread waits without limit for the held worker.
  std::thread unbounded([] { KVX_EnableEffect(1); });
  ASSERT_TRUE(WaitUntil([&] { return engine->IsQueued(kCmdEnableEffect); }));
  auto seek = std::async(std::launch::async, [] {
    int32_t position = 100;
    return KVX_Seek(&position);
  });
  const bool returned = seek.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  Gate().Set();
  unbounded.join();
  ASSERT_TRUE(returned) << "a seek waited without limit behind another call";
  EXPECT_EQ(seek.get(), E_ENGINE_TIMEOUT);
}

TEST_F(WorkerLoopTest, PlayTimeReportsTheDurationAsThePositionWhileStopped) {
  int32_t position = -7, duration = -7;
  EXPECT_EQ(KVX_GetPlayTime(&position, &duration), E_FAIL);  // no source
  Select(log, kSourceMediaFile);
  KVX_Pause();
  EXPECT_EQ(KVX_GetPlayTime(&position, &duration), S_OK);
  EXPECT_EQ(position, 1234);
  EXPECT_EQ(duration, 10000);
  KVX_Stop();
  EXPECT_EQ(KVX_GetPlayTime(&position, &duration), S_OK);
  EXPECT_EQ(position, 10000);
  EXPECT_EQ(KVX_GetPlayTime(nullptr, &duration), E_FAIL);
}

TEST_F(WorkerLoopTest, EnumerationPassesTheRecordAndReturnsTheProxysCount) {
  fakes.enumCount = 2;
  fakes.enumResult = static_cast<HRESULT>(0x80041234);
  EXPECT_EQ(KVX_GetDevNum(selector), 2);  // the count, not the result
  EXPECT_EQ(fakes.lastEnumRecord.count, 0);
  EXPECT_EQ(fakes.lastEnumListArgument, 0u);
  EXPECT_EQ(std::memcmp(fakes.lastEnumRecord.selector, selector, 8), 0);

  int32_t count = 4;
  fakes.enumResult = S_OK;
  EXPECT_EQ(KVX_EnumDev(selector, &count, 0xABCD), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(fakes.lastEnumListArgument, 0xABCDu);
  EXPECT_EQ(KVX_EnumDev(selector, nullptr, 0), E_FAIL);
  EXPECT_EQ(KVX_GetDevNum(nullptr), 0);
}

TEST_F(WorkerLoopTest, PauseKeepsRedrawingWhileTheEffectAsksAndCodeThreeDoesNothing) {
  Select(log, kSourceMediaFile);
  engine->Post({3, 0});
  const int pushed = fakes.framesPushed.load();
  KVX_Pause();
  // The pause answers before it posts its redraw: a first barrier may overtake the redraw,
  // a second one is queued behind it.
  Barrier();
  Barrier();
  EXPECT_GT(fakes.framesPushed.load(), pushed);  // the redraw after a pause pushed the frame again
  EXPECT_FALSE(Peer(engine).WorkerEnded());
}

TEST_F(WorkerLoopTest, ASelectionDroppedFromTheQueueDeletesItsSource) {
  auto dropped = std::make_shared<FakeSourceLog>();
  Select(log, kSourceMediaFile, [&](FakeVideoSource& s) { s.gate = &Gate(); });
  EngineLimitsForTest().playbackWaitMs = 20;
  KVX_Run();  // the worker is held inside the first tick's read
  engine->Post({kCmdSelectSource, reinterpret_cast<uintptr_t>(new FakeVideoSource(dropped))});
  KVX_Stop();  // clears the queue, the pending selection with it
  EXPECT_TRUE(dropped->destroyed.load());
  Gate().Set();
}

TEST_F(WorkerLoopTest, FramesArePacedToTheIntervalAndALateFrameDoesNotSleep) {
  uint32_t cost = 10;
  Select(log, kSourceMediaFile, [&](FakeVideoSource& s) {
    s.frameRate = 25.0;
    s.onRead = [&] { clock.Advance(cost); };
  });
  ASSERT_EQ(Peer(engine).FrameInterval(), 40u);
  const size_t before = clock.Sleeps().size();
  int32_t position = 0;
  KVX_Seek(&position);
  ASSERT_EQ(clock.Sleeps().size(), before + 1);
  EXPECT_EQ(clock.Sleeps().back(), 30u);
  cost = 50;
  KVX_Seek(&position);
  EXPECT_EQ(clock.Sleeps().size(), before + 1);
}

namespace {

// An effect whose Process can be held, to keep the worker inside a frame.
class HeldEffect : public EffectObject {
 public:
  int32_t Process(int32_t, int32_t*, EffectFrameSet*) override {
    entered.store(true);
    if (held.load()) release.Wait(kInfinite);
    return 1;
  }
  std::atomic<bool> held{false};
  std::atomic<bool> entered{false};
  Event release{true, false};
};

}  // namespace

TEST_F(WorkerLoopTest, AHostCallWaitingIsNotKeptWaitingByARedrawsPacing) {
  Select(log, kSourceMediaFile);  // the capture buffer holds a frame to redraw
  HeldEffect effect;
  EffectObject* chosen = &effect;
  const int32_t use = 1;
  ASSERT_EQ(KVX_SelectEffect(&chosen, &use), S_OK);
  ASSERT_EQ(KVX_EnableEffect(1), S_OK);
  Barrier();
  // The worker is held inside a redraw while a host's synchronous call is queued behind it.
  effect.held.store(true);
  effect.entered.store(false);
  engine->Post({kCmdRedraw, 0});
  ASSERT_TRUE(WaitUntil([&] { return effect.entered.load(); }));
  auto call = std::async(std::launch::async, [] { return KVX_EnableEffect(1); });
  ASSERT_TRUE(WaitUntil([&] { return engine->IsQueued(kCmdEnableEffect); }));
  const size_t before = clock.Sleeps().size();
  effect.held.store(false);
  effect.release.Set();
  EXPECT_EQ(call.get(), S_OK);
  // The refresh the call asks for has no one waiting behind it: it sleeps out its interval,
  // and is the only frame since the hold that did.
  ASSERT_TRUE(WaitUntil([&] { return clock.Sleeps().size() >= before + 1; }));
  Barrier();
  EXPECT_EQ(clock.Sleeps().size(), before + 1);
  EffectObject* none = nullptr;
  ASSERT_EQ(KVX_SelectEffect(&none, &use), S_OK);
}

TEST_F(WorkerLoopTest, TheFirstLogoFrameKeepsNoHostCallWaiting) {
  // KVX_Initialize returns once the first frame is out; the host's first calls come then.
  Barrier();
  EXPECT_TRUE(clock.Sleeps().empty()) << "the first frame was not paced";
  engine->Post({kCmdRefresh, 0});  // with no host call behind it
  EXPECT_TRUE(WaitUntil([&] { return clock.Sleeps().size() == 1u; })) << "later idle frames are paced";
}

TEST_F(WorkerLoopTest, ASourceThatGoesTakesTheDescriptionOfItsOwnFrameWithIt) {
  Select(log, kSourceMediaFile, [](FakeVideoSource& s) { s.describesOwnFrame = true; });
  int32_t position = 0;
  KVX_Seek(&position);  // reads a frame that lives in the source
  ASSERT_NE(Peer(engine).CaptureBuffer().imageDescriptor->pixelHeader,
            &Peer(engine).CaptureBuffer().pixelHeader);
  // Closing shows the logo frame; with no logo to read, the capture buffer is composed as it
  // stands, and must not describe the deleted source's memory.
  KVX_Close();
  EXPECT_TRUE(log->destroyed.load());
  EXPECT_EQ(Peer(engine).CaptureBuffer().imageDescriptor->pixelHeader,
            &Peer(engine).CaptureBuffer().pixelHeader);
  KVX_Stop();  // another frame from the capture buffer
  Barrier();
}

TEST_F(WorkerLoopTest, ANewOutputSizeLeavesNoFrameDescribedInTheSourcesOldMemory) {
  FakeVideoSource* s = Select(log, kSourceMediaFile, [](FakeVideoSource& f) { f.describesOwnFrame = true; });
  struct Case {
    int32_t (*enter)();
    int32_t width, height;
    bool redrawn;  // paused: the frame shown is kept and drawn again at the new size
  };
  // Paused, nothing is read (a read would move the paused position on): the frame the source
  // described is kept in the capture buffer's own memory, since the new size frees the
  // source's. Stopped: the logo frame follows; with no logo to read, the capture buffer is
  // composed as it stands and must describe the buffer's own memory.
  const Case cases[] = {{KVX_Pause, 640, 480, true}, {KVX_Stop, 320, 240, false}};
  for (const Case& c : cases) {
    int32_t position = 0;
    KVX_Seek(&position);  // reads a frame that lives in the source
    ASSERT_EQ(Peer(engine).CaptureBuffer().imageDescriptor->pixelHeader, &s->ownHeader);
    c.enter();
    // Pausing answers, then queues its redraw: the first round trip may overtake it, the
    // second cannot.
    Barrier();
    Barrier();
    log->Clear();
    const int pushed = fakes.framesPushed.load();
    fakes.SetClientSize(c.width, c.height);
    engine->Post({kCmdPollOutputSize, 0});
    Barrier();
    const std::vector<std::string> calls = log->Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "SetOutputSize " + std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(log->Count("ReadFrame"), 0);
    const FrameBuffer& captured = Peer(engine).CaptureBuffer();
    EXPECT_EQ(captured.imageDescriptor->pixelHeader, &captured.pixelHeader);
    if (c.redrawn) {
      ASSERT_NE(captured.pixelHeader.pixels, nullptr);
      EXPECT_EQ(captured.pixelHeader.pixels[0], 0x80);  // the source's frame, kept
      EXPECT_EQ(fakes.framesPushed.load(), pushed + 1);
      EXPECT_EQ(fakes.lastPushedWidth.load(), c.width);
    }
  }
}

TEST_F(WorkerLoopTest, AnExceptionInASourceFailsTheCommandAndKeepsTheWorker) {
  Select(log, kSourceMediaFile, [](FakeVideoSource& s) { s.seekThrows = true; });
  int32_t position = 10;
  EXPECT_EQ(KVX_Seek(&position), E_FAIL);
  EXPECT_NE(debug.Text().find("raised"), std::string::npos);
  EXPECT_FALSE(Peer(engine).WorkerEnded());
  EXPECT_EQ(KVX_GetDevNum(selector), 3);  // the worker still serves
}

TEST_F(WorkerLoopTest, AnExceptionInACommandThatDoesNotAnswerWakesNoCaller) {
  std::atomic<bool> throwOnce{true};
  Event seekGate(true, false);
  Select(log, kSourceMediaFile, [&](FakeVideoSource& s) {
    s.gate = &Gate();
    s.seekGate = &seekGate;
    s.onRead = [&] {
      if (throwOnce.exchange(false)) throw std::runtime_error("read");
    };
  });
  KVX_Run();  // the first tick now waits inside the read
  ASSERT_TRUE(WaitUntil([&] { return log->Count("ReadFrame") == 1; }));
  int32_t seekResult = 1;
  std::thread caller([&] {
    int32_t position = 100;
    seekResult = KVX_Seek(&position);
  });
  ASSERT_TRUE(WaitUntil([&] { return engine->IsQueued(kCmdSeek); }));
  Gate().Set();  // the tick raises; the seek behind it is the caller's answer
  ASSERT_TRUE(WaitUntil([&] { return log->Count("Seek 100") == 1; }));
  // The worker is inside the seek: nothing has answered the caller yet.
  EXPECT_EQ(Peer(engine).ResponseEvent().Wait(0), WaitResult::kTimeout);
  seekGate.Set();
  caller.join();
  EXPECT_EQ(seekResult, S_OK);
  EXPECT_EQ(log->Count("Seek 100"), 1);
}

TEST_F(WorkerLoopTest, ASynchronousCallFromTheWorkerIsRefusedWithoutAStaleResult) {
  std::atomic<bool> once{true};
  int32_t innerSeek = 1, innerCount = 5;
  Select(log, kSourceMediaFile, [&](FakeVideoSource& s) {
    s.onRead = [&] {
      if (!once.exchange(false)) return;
      int32_t position = 7;
      innerSeek = KVX_Seek(&position);  // lastResult holds the outer seek's S_OK meanwhile
      KVX_EnumDev(selector, &innerCount, 0);
    };
  });
  int32_t position = 100;
  EXPECT_EQ(KVX_Seek(&position), S_OK);
  EXPECT_EQ(innerSeek, E_ENGINE_TIMEOUT);
  EXPECT_EQ(innerCount, 0);
  EXPECT_EQ(log->Count("Seek 7"), 0);
}

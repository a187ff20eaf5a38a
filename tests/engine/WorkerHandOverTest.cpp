// A worker that KVX_Release gives up on (its call takes longer than the release waits) gets the
// engine: from KVX_Release's return on it serves nothing queued, delivers no frame and calls
// none of the host's code, and when its call returns it frees the engine and all it holds. The
// host may free its effect, start a fresh engine or call KVX_Release from inside its effect.
#include <atomic>
#include <memory>
#include <thread>

#include "tests/engine/EngineTestSupport.h"
#include "tests/support/WriteThroughNull.h"

namespace {

// What the host's effect went through; outlives the effect, which the host frees.
struct EffectLog {
  std::atomic<int> calls{0};  // every slot
  std::atomic<int> processes{0};
};

class CountingEffect final : public EffectObject {
 public:
  explicit CountingEffect(std::shared_ptr<EffectLog> log) : log_(std::move(log)) {}
  int32_t Detach() override { return Count(); }
  int32_t GetFlags() override { return Count(); }
  int32_t Restart() override { return Count(); }
  int32_t GetCode() override { return Count(); }
  int32_t Process(int32_t, int32_t*, EffectFrameSet*) override {
    Count();
    const int n = ++log_->processes;
    if (n == faultAt) WriteThroughNull(n);
    if (onProcess) onProcess(n);
    return 1;
  }
  int faultAt = 0;                     // the n-th Process faults (0: none)
  std::function<void(int)> onProcess;  // runs inside each Process, on the worker

 private:
  int32_t Count() {
    ++log_->calls;
    return 0;
  }
  std::shared_ptr<EffectLog> log_;
};

class WorkerHandOverTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    EngineLimitsForTest().quitWaitMs = 20;
    EngineLimitsForTest().enumWaitMs = 20;
    ASSERT_NE(Start(), nullptr);
  }

  // The host's effect, selected and enabled; the test frees it when the host would.
  CountingEffect* UseEffect() {
    effect_ = new CountingEffect(effectLog);
    EffectObject* chosen = effect_;
    int32_t use = 1;
    EXPECT_EQ(KVX_SelectEffect(&chosen, &use), S_OK);
    EXPECT_EQ(KVX_EnableEffect(1), S_OK);
    return effect_;
  }
  void FreeEffect() {
    delete effect_;
    effect_ = nullptr;
  }
  void TearDown() override {
    EngineTest::TearDown();
    delete effect_;
  }

  // Plays a source whose next read waits at the gate: the worker is busy in it.
  std::shared_ptr<FakeSourceLog> PlayStuckSource() {
    auto log = std::make_shared<FakeSourceLog>();
    Select(log, kSourceMediaFile, [&](FakeVideoSource& s) { s.gate = &Gate(); });
    EXPECT_EQ(KVX_Run(), S_OK);
    EXPECT_TRUE(WaitUntil([&] { return log->Count("ReadFrame") >= 1; }));
    return log;
  }

  std::shared_ptr<EffectLog> effectLog = std::make_shared<EffectLog>();

 private:
  CountingEffect* effect_ = nullptr;
};

}  // namespace

TEST_F(WorkerHandOverTest, NothingQueuedIsServedAndTheWorkerFreesTheEngineWhenItsReadReturns) {
  UseEffect();
  auto log = PlayStuckSource();
  // Queued behind the stuck read: a redraw, a selection that owns its source, an enumeration
  // whose caller stopped waiting.
  const ZoomRect zoom{40, 30, 280, 210};
  ASSERT_EQ(KVX_SetDigitalZoom(&zoom), S_OK);
  auto queuedLog = std::make_shared<FakeSourceLog>();
  GetEngine()->Post({kCmdSelectSource, reinterpret_cast<uintptr_t>(new FakeVideoSource(queuedLog))});
  int32_t count = 0;
  EXPECT_EQ(KVX_EnumDev(selector, &count, 0), E_ENGINE_TIMEOUT);
  const int pushed = fakes.framesPushed.load();

  ASSERT_EQ(KVX_Release(), S_OK);
  EXPECT_EQ(GetEngine(), nullptr);
  EXPECT_EQ(HandedOverEngines(), 1u);
  const int effectCalls = effectLog->calls.load();
  FreeEffect();  // the host's to free once KVX_Release returned
  EXPECT_FALSE(log->destroyed.load()) << "freed under the worker's read";

  Gate().Set();
  ASSERT_TRUE(WaitForHandedOverEngines(10000));
  EXPECT_EQ(effectLog->calls.load(), effectCalls) << "the host's effect was called after KVX_Release";
  EXPECT_EQ(fakes.framesPushed.load(), pushed);
  EXPECT_EQ(queuedLog->Count("Open"), 0);
  EXPECT_TRUE(queuedLog->destroyed.load());
  EXPECT_TRUE(log->destroyed.load());
  EXPECT_EQ(fakes.pellucamCloses.load(), 1);
  EXPECT_EQ(fakes.mediaUninits.load(), fakes.mediaInits.load());
  EXPECT_EQ(fakes.enumCalls.load(), 0);
}

TEST_F(WorkerHandOverTest, AFreshEngineStartsBesideTheOldWorkerAndKeepsTheCameraWhenItEnds) {
  auto log = PlayStuckSource();
  VideoEngine* old = GetEngine();
  ASSERT_EQ(KVX_Release(), S_OK);
  VideoEngine* fresh = Start();
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, old);
  EXPECT_EQ(fresh->State(), kStateStopped);
  EXPECT_EQ(KVX_GetDevNum(selector), 3);

  Gate().Set();
  ASSERT_TRUE(WaitForHandedOverEngines(10000));
  EXPECT_TRUE(log->destroyed.load());
  // The camera stays open for the engine that uses it, and that engine goes on serving.
  EXPECT_EQ(fakes.pellucamCloses.load(), 0);
  EXPECT_EQ(KVX_GetDevNum(selector), 3);
  const int pushed = fakes.framesPushed.load();
  Select(std::make_shared<FakeSourceLog>(), kSourceMediaFile);
  ASSERT_EQ(KVX_Run(), S_OK);
  EXPECT_TRUE(WaitUntil([&] { return fakes.framesPushed.load() > pushed + 2; }));
  ASSERT_EQ(KVX_Release(), S_OK);
  EXPECT_EQ(fakes.pellucamCloses.load(), 1);
}

// The worker is inside the host's effect when KVX_Release gives up: that call is the host's own,
// and KVX_Release returns only when it has returned, so that the host may free the effect then.
TEST_F(WorkerHandOverTest, AnEffectCallInProgressReturnsBeforeKVX_ReleaseDoes) {
  Event inside(true, false);
  Event letGo(true, false);
  std::atomic<bool> armed{false};
  CountingEffect* effect = UseEffect();
  effect->onProcess = [&](int) {
    if (!armed.exchange(false)) return;  // the first frame of playback
    inside.Set();
    letGo.Wait(kInfinite);
  };
  Select(std::make_shared<FakeSourceLog>(), kSourceMediaFile);
  armed = true;
  ASSERT_EQ(KVX_Run(), S_OK);
  ASSERT_EQ(inside.Wait(5000), WaitResult::kSignalled);

  std::atomic<bool> released{false};
  std::thread releasing([&] {
    EXPECT_EQ(KVX_Release(), S_OK);
    released = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return debug.Text().find("did not end") != std::string::npos; }));
  EXPECT_FALSE(released.load()) << "returned while the host's effect still ran on the worker";
  letGo.Set();
  releasing.join();
  const int effectCalls = effectLog->calls.load();
  FreeEffect();
  ASSERT_TRUE(WaitForHandedOverEngines(10000));
  EXPECT_EQ(effectLog->calls.load(), effectCalls);
}

// A fault inside the host's effect leaves the effect's call through the fault guard; the gate
// must count it as returned, or the release after it would wait for good.
TEST_F(WorkerHandOverTest, AnEffectCallThatFaultedDoesNotHoldTheRelease) {
  CountingEffect* effect = UseEffect();
  effect->faultAt = 1;
  auto log = PlayStuckSource();
  ASSERT_GE(effectLog->processes.load(), 1);
  ASSERT_EQ(KVX_Release(), S_OK);
  Gate().Set();
  ASSERT_TRUE(WaitForHandedOverEngines(10000));
  EXPECT_TRUE(log->destroyed.load());
}

// A host may call KVX_Release from inside its own effect, on the worker (no other export in
// progress): the worker cannot wait for itself, so the engine is handed over to it and freed
// once the effect has returned.
TEST_F(WorkerHandOverTest, KVX_ReleaseFromInsideTheEffectHandsTheEngineToTheWorker) {
  std::atomic<int32_t> answer{1};
  std::atomic<bool> release{false};
  std::atomic<int> releasedAt{0};
  CountingEffect* effect = UseEffect();
  effect->onProcess = [&](int n) {
    if (!release.exchange(false)) return;
    releasedAt = n;
    answer = KVX_Release();
  };
  auto log = std::make_shared<FakeSourceLog>();
  Select(log, kSourceMediaFile);
  ASSERT_EQ(KVX_Run(), S_OK);
  release = true;  // once KVX_Run has returned
  ASSERT_TRUE(WaitUntil([&] { return answer.load() != 1; }));
  EXPECT_EQ(answer.load(), S_OK);
  EXPECT_EQ(GetEngine(), nullptr);
  ASSERT_TRUE(WaitForHandedOverEngines(10000));
  EXPECT_TRUE(log->destroyed.load());
  EXPECT_EQ(effectLog->processes.load(), releasedAt.load()) << "a frame was composed after the release";
}

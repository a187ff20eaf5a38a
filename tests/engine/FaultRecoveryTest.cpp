// An access fault inside the host's effect or inside the image transfer ends that frame, not
// the host: the debug text is written, the locks are free, and the frames go on.
#include <atomic>

#include "platform/ComponentTable.h"
#include "platform/uRovenna.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/fakes/RecordingEffect.h"
#include "tests/support/WriteThroughNull.h"

namespace {

constexpr char kComposeFailed[] = "Fail to call \"ResizeMapDib\" function in uRovennas.d\n";

// Faults on its second and third frame.
class FaultingEffect : public EffectObject {
 public:
  int32_t Process(int32_t, int32_t*, EffectFrameSet*) override {
    const int n = ++calls;
    if (n == 2 || n == 3) WriteThroughNull(n);
    return 1;
  }
  std::atomic<int> calls{0};
};

std::atomic<int> g_copies{0};

HRESULT FaultingCopy(ImageDescriptor, ImageDescriptor, int32_t) {
  if (++g_copies == 2) WriteThroughNull(2);
  return S_OK;
}

class FaultRecoveryTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine = Start();
    ASSERT_NE(engine, nullptr);
    Select(std::make_shared<FakeSourceLog>(), kSourceMediaFile);
  }
  VideoEngine* engine = nullptr;
};

}  // namespace

TEST_F(FaultRecoveryTest, AFaultInTheHostsEffectEndsOnlyThatFrame) {
  FaultingEffect effect;
  EffectObject* chosen = &effect;
  int32_t use = 1;
  ASSERT_EQ(KVX_SelectEffect(&chosen, &use), S_OK);
  ASSERT_EQ(KVX_EnableEffect(1), S_OK);
  ASSERT_EQ(KVX_Run(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return effect.calls.load() >= 6; }));
  ASSERT_EQ(KVX_Stop(), S_OK);
  EXPECT_NE(debug.Text().find(kComposeFailed), std::string::npos);
  // The effect's lock was let go with the frames that faulted: a host thread can take it.
  EXPECT_FALSE(HeldByAnotherThread(*engine->Compositor()->effectLock));
  // And the engine still serves every kind of call.
  EffectObject* none = nullptr;
  EXPECT_EQ(KVX_SelectEffect(&none, &use), S_OK);
  const int pushed = fakes.framesPushed.load();
  ASSERT_EQ(KVX_Run(), S_OK);
  EXPECT_TRUE(WaitUntil([&] { return fakes.framesPushed.load() > pushed + 3; }));
  KVX_Stop();
}

TEST_F(FaultRecoveryTest, AFaultInTheImageTransferEndsOnlyThatFrame) {
  // Not on this stack: stopping draws one more frame through the table, and the worker may
  // still be in it when the test returns.
  static RovennaApi faulting{};
  faulting.copyImage = FaultingCopy;
  ScopedComponent<RovennaApi> installed(&faulting);
  g_copies = 0;
  ASSERT_EQ(KVX_Run(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return g_copies.load() >= 5; }));
  KVX_Stop();
  Barrier();  // the worker is done with the frame that stopping draws
  EXPECT_NE(debug.Text().find(kComposeFailed), std::string::npos);
}

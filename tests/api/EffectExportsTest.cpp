/*
 * Calls the exported effect functions first with no engine, where most answer E_FAIL, and then
 * with one running. Selection and enabling travel from the export through the worker to the
 * compositor, so the tests call Barrier before they look at the result. A RecordingEffect lists
 * the calls it receives, which shows whether an effect was restarted, detached or left alone.
 */
#include "tests/engine/EngineTestSupport.h"
#include "tests/fakes/RecordingEffect.h"

TEST(EffectExportsWithoutEngineTest, AnswerFailExceptTheTwoUnusedSwitches) {
  ASSERT_EQ(GetEngine(), nullptr);
  RecordingEffect effect;
  EffectObject* chosen = &effect;
  const int32_t one = 1, fifty = 50;
  EXPECT_EQ(KVX_SelectEffect(&chosen, &one), E_FAIL);
  EXPECT_EQ(KVX_SelectEffect(nullptr, nullptr), E_FAIL);
  EXPECT_EQ(KVX_EnableEffect(1), E_FAIL);
  // Preset to a real address instead of null, so that a failed call which cleared the pointer
  // would be noticed.
  EffectObject* current = &effect;
  EXPECT_EQ(KV_GetCurUsedEffect(&current), E_FAIL);
  EXPECT_EQ(current, &effect) << "nothing written without an engine";
  EXPECT_EQ(KVX_EnableAutoEnhance(1), E_FAIL);
  EXPECT_EQ(KVX_EnableFaceTracking(1), E_FAIL);
  EXPECT_EQ(KVX_SetEnhance(&fifty, &fifty, 0, 0), E_FAIL);
  EXPECT_EQ(KVX_EnableDenoise(1), S_OK);
  EXPECT_EQ(KVX_EnableVignetting(0), S_OK);
  EXPECT_TRUE(effect.calls.empty());
}

class EffectExportsTest : public EngineTest {};

TEST_F(EffectExportsTest, SelectionGoesThroughTheWorkerAndNullAddressesChangeNothing) {
  VideoEngine* engine = Start();
  ASSERT_NE(engine, nullptr);
  RecordingEffect effect;
  EffectObject* chosen = &effect;
  const int32_t one = 1, zero = 0;

  EXPECT_EQ(KVX_SelectEffect(&chosen, &one), S_OK);
  Barrier();
  // Selecting without enabling gives a single Restart.
  EXPECT_EQ(effect.Names(), std::vector<std::string>{"Restart"});
  EffectObject* current = nullptr;
  EXPECT_EQ(KV_GetCurUsedEffect(&current), S_OK);
  EXPECT_EQ(current, &effect);
  EXPECT_EQ(KV_GetCurUsedEffect(nullptr), E_FAIL);

  // A missing use flag behind a real effect address is refused: the effect stays selected.
  EXPECT_EQ(KVX_SelectEffect(&chosen, nullptr), E_FAIL);
  Barrier();
  EXPECT_EQ(engine->Compositor()->GetEffect(), &effect);
  // Still just the first Restart, so the refused call neither detached the effect nor selected it
  // again.
  EXPECT_EQ(effect.calls.size(), 1u);

  EXPECT_EQ(KVX_EnableEffect(1), S_OK);
  Barrier();
  EXPECT_EQ(engine->Compositor()->effectEnabled.load(), 1);

  // A use flag of 0 selects none: the old effect is detached.
  EXPECT_EQ(KVX_SelectEffect(&chosen, &zero), S_OK);
  Barrier();
  EXPECT_EQ(engine->Compositor()->GetEffect(), nullptr);
  EXPECT_EQ(effect.Names().back(), "Detach");

  EXPECT_EQ(KVX_SelectEffect(&chosen, &one), S_OK);
  // Both addresses null is a valid request for no effect, unlike the refused call above, where the
  // effect address was real and only the flag was missing. The worker gets the two requests in
  // order, so one Barrier after both is enough to see the last one win.
  EXPECT_EQ(KVX_SelectEffect(nullptr, nullptr), S_OK);
  Barrier();
  EXPECT_EQ(engine->Compositor()->GetEffect(), nullptr);
  EXPECT_EQ(effect.Names().back(), "Detach");
}

TEST_F(EffectExportsTest, SwitchesAndToneReachTheCompositor) {
  VideoEngine* engine = Start();
  ASSERT_NE(engine, nullptr);
  EffectCompositor& compositor = *engine->Compositor();
  EXPECT_EQ(KVX_EnableAutoEnhance(1), S_OK);
  EXPECT_EQ(compositor.autoEnhanceEnabled.load(), 1);
  EXPECT_EQ(KVX_EnableFaceTracking(1), S_OK);
  EXPECT_EQ(compositor.faceTrackingEnabled.load(), 1);

  // Brightness 70 is off the neutral 50 while contrast sits on it, so one changed value is enough
  // to turn the tone step on. It goes off again when both are 50.
  const int32_t brightness = 70, contrast = 50;
  EXPECT_EQ(KVX_SetEnhance(&brightness, &contrast, 9, 9), S_OK);
  EXPECT_EQ(compositor.toneActive.load(), 1);
  const int32_t neutral = 50;
  // Tried while the tone is active and with a neutral value in the other argument, so a call that
  // wrongly took effect could show up as the tone switching off.
  EXPECT_EQ(KVX_SetEnhance(nullptr, &neutral, 0, 0), E_FAIL);
  EXPECT_EQ(KVX_SetEnhance(&neutral, nullptr, 0, 0), E_FAIL);
  EXPECT_EQ(compositor.toneActive.load(), 1) << "a refused call changes nothing";
  EXPECT_EQ(KVX_SetEnhance(&neutral, &neutral, 0, 0), S_OK);
  EXPECT_EQ(compositor.toneActive.load(), 0);
  Barrier();
}

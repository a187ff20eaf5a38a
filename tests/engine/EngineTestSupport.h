// The engine under test: fakes of its components, the test clock, short wait limits, and a
// way to put a fake source in place through the worker as a selection would.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "api/KvxApi.h"
#include "engine/EngineSeams.h"
#include "engine/VideoEngine.h"
#include "tests/fakes/EngineFakes.h"
#include "tests/fakes/FakeVideoSource.h"
#include "tests/fakes/TestClock.h"

inline bool WaitUntil(const std::function<bool()>& done, int ms = 3000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineSeams();
    EngineLimitsForTest().pollPeriodMs = 3600000;  // no polls unless a test asks
  }
  void TearDown() override {
    if (gate_) gate_->Set();
    KVX_Release();
    EXPECT_TRUE(WaitForHandedOverEngines(10000)) << "a worker KVX_Release gave up on did not end";
    ResetEngineSeams();
  }

  VideoEngine* Start() {
    EXPECT_EQ(KVX_Initialize(&window), S_OK);
    return GetEngine();
  }

  // Installs a fake source through kCmdSelectSource and waits for the answer.
  FakeVideoSource* Select(std::shared_ptr<FakeSourceLog> log, int32_t kind,
                          const std::function<void(FakeVideoSource&)>& script = nullptr) {
    auto* s = new FakeVideoSource(log, kind);
    if (script) script(*s);
    GetEngine()->SyncCall({kCmdSelectSource, reinterpret_cast<uintptr_t>(s)}, true, true, kInfinite);
    return s;
  }

  // A round trip through the worker: every command posted before it has been served.
  void Barrier() { KVX_GetDevNum(selector); }

  Event& Gate() {
    if (!gate_) gate_ = std::make_unique<Event>(true, false);
    return *gate_;
  }

  EngineFakes fakes;
  TestClock clock;
  DebugCapture debug;
  uintptr_t window = 0x5150;
  uint8_t selector[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::unique_ptr<Event> gate_;
};

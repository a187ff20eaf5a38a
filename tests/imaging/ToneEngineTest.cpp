// The engine: settings to gain and offset, the cached table and its try-lock, the levels.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "imaging/ToneEngine.h"

namespace {

// Drives the tone engine through its public calls and then looks at its cached offset, gain,
// format and build count. Helpers create an engine at a chosen SIMD level, and the owning pointer
// passes it to ToneEngineDestroy when it goes out of scope. Most tests send a row or small image
// through ToneEngineApply and compare the bytes with worked values or with a level 0 engine. The
// cache tests share one engine between calls, since the order of the calls decides whether the
// table is built again.
struct EngineDeleter {
  void operator()(ToneEngine* e) const { ToneEngineDestroy(&e); }
};
using EnginePtr = std::unique_ptr<ToneEngine, EngineDeleter>;

// The result owns the engine and is null when the level is outside the range, so callers that may
// meet such a level must test it.
EnginePtr AtLevel(int level) { return EnginePtr(ToneEngineCreateAtLevel(static_cast<SimdLevel>(level))); }

// The cast wraps at 256, so the bytes run 0 to 255 again for each repeat.
std::vector<uint8_t> AllBytes(size_t repeat = 1) {
  std::vector<uint8_t> v(256 * repeat);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i);
  return v;
}

// One row of 64 pixels of format 10 holding every byte value.
std::vector<uint8_t> Apply10(double brightness, double contrast, ToneEngine* engine) {
  // 256 bytes at four bytes a pixel give the 64 pixels and the stride of 256 passed below.
  const std::vector<uint8_t> src = AllBytes();
  std::vector<uint8_t> dst(src.size());
  EXPECT_EQ(1, ToneEngineApply(brightness, contrast, 10, src.data(), 256, dst.data(), 256, 64, 1, engine));
  return dst;
}

TEST(ToneEngine, WorkedValuesAtEveryLevel) {
  for (int l = 0; l <= ProbeSimdLevel(); ++l) {
    EnginePtr engine = AtLevel(l);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->simdLevel, l);
    const std::vector<uint8_t> brighter = Apply10(0.5, 0.0, engine.get());
    const std::vector<uint8_t> steeper = Apply10(0.0, 1.0, engine.get());
    for (int x = 0; x < 256; ++x) {
      EXPECT_EQ(brighter[x], std::min(x + 64, 255)) << "level " << l << " x " << x;
      EXPECT_EQ(steeper[x], std::clamp(2 * x - 128, 0, 255)) << "level " << l << " x " << x;
    }
  }
}

TEST(ToneEngine, NeutralSettingsLeaveEverySampleExceptBit15OfCode13) {
  // Indexed by format code; entry 0 only fills the place before code 1. Planar codes count their
  // luma byte alone.
  const int32_t bytesPerPixel[15] = {0, 1, 2, 2, 2, 2, 2, 1, 1, 4, 4, 3, 2, 2, 1};
  const std::vector<uint8_t> src = AllBytes(8);
  for (int l = 0; l <= ProbeSimdLevel(); ++l) {
    EnginePtr engine = AtLevel(l);
    for (uint32_t format = 1; format <= 14; ++format) {
      const int32_t stride = 16 * bytesPerPixel[format];
      // Planar codes carry half a plane of chroma after the luma rows.
      const bool planar = format == 1 || format == 7 || format == 8;
      // For a planar code 16 * 16 * 3 / 2 = 384 bytes are compared, luma and chroma together; the
      // largest packed image needs 64 * 16 = 1024, within the 2048 of the source.
      const size_t used = static_cast<size_t>(stride) * 16 * (planar ? 3 : 2) / 2;
      std::vector<uint8_t> dst(src.size(), 0);
      ToneEngineApply(0.0, 0.0, format, src.data(), stride, dst.data(), stride, 16, 16, engine.get());
      for (size_t i = 0; i < used; ++i) {
        // A 5-5-5 word has 15 used bits, stored low byte first, so bit 15 is the top bit of each
        // odd byte: 0xFF comes back as 0x7F.
        const uint8_t want = format == 13 && i % 2 == 1 ? (src[i] & 0x7F) : src[i];
        if (dst[i] != want) {
          ADD_FAILURE() << "format " << format << " level " << l << " byte " << i;
          break;
        }
      }
    }
  }
}

TEST(ToneEngine, SettingsBecomeGainAndOffset) {
  struct Case {
    double brightness, contrast;
    int32_t offset, gain;
  };
  // The offset is brightness * 128 cut toward zero and held to -128..127: 0.98 gives 125.44, so
  // 125, and -0.004 gives 0. The gain is 64 * 2^contrast rounded: -0.98 gives 32.45, so 32. NaN
  // falls back to the neutral 0 and 64, and an enormous contrast stops at 1 << 20.
  const Case cases[] = {{0.98, 0.98, 125, 126}, {-0.98, -0.98, -125, 32}, {1.0, 1.0, 127, 128},
                        {-1.0, 0.0, -128, 64},  {5.0, -10.0, 127, 0},     {-0.004, 0.0, 0, 64},
                        {NAN, NAN, 0, 64},      {0.5, 1e300, 64, 1 << 20}};
  EnginePtr engine = AtLevel(0);
  for (const Case& c : cases) {
    std::vector<uint8_t> px(8, 1), out(8);
    ToneEngineApply(c.brightness, c.contrast, 10, px.data(), 8, out.data(), 8, 2, 1, engine.get());
    EXPECT_EQ(engine->cachedOffset, c.offset) << c.brightness;
    EXPECT_EQ(engine->cachedGain, c.gain) << c.contrast;
  }
}

TEST(ToneEngine, TableIsRebuiltOnlyWhenOffsetGainOrFormatChanges) {
  EnginePtr engine = AtLevel(0);
  // Format 0 marks a cache that holds no table yet, so the first call must build.
  EXPECT_EQ(engine->cachedFormat, 0u);
  std::vector<uint8_t> px(256, 90), out(256);
  auto apply = [&](double b, double c, uint32_t format) {
    ToneEngineApply(b, c, format, px.data(), 64, out.data(), 64, 4, 4, engine.get());
    return engine->tableBuilds;
  };
  // 0.2 * 128 = 25.6 gives offset 25, and 0.201 gives 25.7, also 25; 0.3 gives 38. Contrast 0.1
  // and 0.2 give gains 69 and 74. Each expected count depends on the calls before it, so the order
  // matters.
  EXPECT_EQ(apply(0.2, 0.1, 9), 1u);
  EXPECT_EQ(apply(0.2, 0.1, 9), 1u);
  EXPECT_EQ(apply(0.2, 0.1, 10), 2u);    // 9 and 10 share a layout but not a cache entry
  EXPECT_EQ(apply(0.201, 0.1, 10), 2u);  // same offset after truncation
  EXPECT_EQ(apply(0.3, 0.1, 10), 3u);
  EXPECT_EQ(apply(0.3, 0.2, 10), 4u);
  // A successful wait takes the lock itself, so this check comes after the last apply.
  EXPECT_TRUE(engine->tableLock->Wait(0) == WaitResult::kSignalled) << "lock left taken";
}

TEST(ToneEngine, TakenOrMissingLockGivesTheSameOutputWithoutTouchingTheCache) {
  // The temporary engine lives until the end of the full expression, long enough for the call that
  // uses its raw pointer.
  const std::vector<uint8_t> want = Apply10(0.3, 0.4, AtLevel(0).get());

  EnginePtr busy = AtLevel(0);
  // With the lock held here, the call below can't use the shared table and must still return, with
  // the same bytes and the cache fields unchanged.
  ASSERT_TRUE(busy->tableLock->Wait(0) == WaitResult::kSignalled);  // another caller holds it
  EXPECT_EQ(Apply10(0.3, 0.4, busy.get()), want);
  EXPECT_EQ(busy->tableBuilds, 0u);
  EXPECT_EQ(busy->cachedFormat, 0u);
  busy->tableLock->Set();

  EnginePtr lockless = AtLevel(0);
  lockless->tableLock.reset();
  EXPECT_EQ(Apply10(0.3, 0.4, lockless.get()), want);
  // The second call shows that nothing was cached by the first: the build count is still 0 after
  // both.
  EXPECT_EQ(Apply10(0.3, 0.4, lockless.get()), want);
  EXPECT_EQ(lockless->tableBuilds, 0u);
}

TEST(ToneEngine, ThreadsSharingOneEngineEachGetTheirOwnResult) {
  EnginePtr engine = AtLevel(0);
  const std::vector<uint8_t> src = AllBytes(16);
  auto worker = [&](double brightness, bool* ok) {
    // The expected image comes from an engine private to this thread, so the other thread's
    // settings can't reach it.
    EnginePtr reference = AtLevel(0);
    std::vector<uint8_t> want(src.size()), got(src.size());
    ToneEngineApply(brightness, 0.2, 10, src.data(), 256, want.data(), 256, 64, 16, reference.get());
    *ok = true;
    for (int i = 0; i < 300; ++i) {
      // The two threads ask for offsets 32 and -32 on the same engine, so they compete for one
      // cached table. A table replaced while the other thread reads it would show up as a wrong
      // byte.
      ToneEngineApply(brightness, 0.2, 10, src.data(), 256, got.data(), 256, 64, 16, engine.get());
      if (got != want) *ok = false;
    }
  };
  bool ok1 = false, ok2 = false;
  std::thread t1(worker, 0.25, &ok1), t2(worker, -0.25, &ok2);
  // Each flag is written by one thread only and read after the joins, so the flags need no lock.
  t1.join();
  t2.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}

TEST(ToneEngine, NegativeHeightProcessesTheSameRows) {
  for (int l = 0; l <= ProbeSimdLevel(); ++l) {
    EnginePtr engine = AtLevel(l);
    const std::vector<uint8_t> src = AllBytes(4);
    std::vector<uint8_t> up(src.size()), down(src.size());
    ToneEngineApply(0.1, 0.3, 14, src.data(), 100, up.data(), 100, 90, 8, engine.get());
    // Height -8 must give the same bytes in the same places as 8, not an image turned upside down.
    // Rows are 90 bytes in a stride of 100.
    ToneEngineApply(0.1, 0.3, 14, src.data(), 100, down.data(), 100, 90, -8, engine.get());
    EXPECT_EQ(up, down);
  }
}

TEST(ToneEngine, GainsAboveTheSimdRangeMatchTheTable) {
  // Contrast 2.5 gives gain 64 * 2^2.5 = 362, beyond the 256 where the kernel sweeps stop, so the
  // SIMD levels must still agree with level 0.
  const std::vector<uint8_t> want = Apply10(-0.1, 2.5, AtLevel(0).get());
  for (int l = 1; l <= ProbeSimdLevel(); ++l) EXPECT_EQ(Apply10(-0.1, 2.5, AtLevel(l).get()), want);
}

TEST(ToneEngine, NullEngineUsesTheDefaultAndDestroyClearsTheHolder) {
  EXPECT_EQ(Apply10(0.5, 0.0, nullptr), Apply10(0.5, 0.0, AtLevel(0).get()));
  EXPECT_EQ(DefaultToneEngine.simdLevel, ProbeSimdLevel());

  ToneEngine* engine = ToneEngineCreate();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->simdLevel, ProbeSimdLevel());
  // The holder is passed by address so that it can be set to null. The second call then finds a
  // null engine and the third gets no holder at all; both must simply return.
  ToneEngineDestroy(&engine);
  EXPECT_EQ(engine, nullptr);
  ToneEngineDestroy(&engine);
  ToneEngineDestroy(nullptr);
  EXPECT_EQ(ToneEngineCreateAtLevel(static_cast<SimdLevel>(-1)), nullptr);
  EXPECT_EQ(ToneEngineCreateAtLevel(static_cast<SimdLevel>(3)), nullptr);
}

}  // namespace

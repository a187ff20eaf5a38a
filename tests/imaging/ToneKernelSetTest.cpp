// Every kernel set this processor can run, reached as an engine reaches it (the CPU features
// masked down), against the table: the whole gain and offset range, every tail width, and the
// set an engine picks once and keeps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/ToneEngine.h"
#include "imaging/ToneKernels.h"
#include "platform/CpuFeatures.h"

namespace {

const uint32_t kAll = ~0u;
const uint32_t kNoAvx2 = ~uint32_t{kCpuAvx2};

// The distinct SIMD sets reachable under the masks, with the mask that reaches each.
struct Reachable {
  const ToneKernelSet* set;
  uint32_t mask;
};

std::vector<Reachable> SimdSets() {
  std::vector<Reachable> sets;
  for (uint32_t mask : {kAll, kNoAvx2, ~uint32_t{kCpuSse2}}) {
    ScopedCpuFeatureMask scoped(mask);
    for (SimdLevel level : {kSimdMmx, kSimdSse2}) {
      if (level > ProbeSimdLevel()) continue;
      const ToneKernelSet* set = ToneKernelsFor(level, CurrentCpuFeatures());
      bool known = false;
      for (const Reachable& r : sets) known = known || r.set == set;
      if (!known) sets.push_back({set, mask});
    }
  }
  return sets;
}

struct Family {
  const char* name;
  ToneRow ToneKernelSet::*row;
  int32_t unitBytes;
  uint32_t format;  // a format code whose table this family reads
};

const Family kFamilies[] = {
    {"byte/luma pivot", &ToneKernelSet::byteRow, 1, 1},
    {"byte", &ToneKernelSet::byteRow, 1, 10},
    {"luma even", &ToneKernelSet::lumaEvenRow, 2, 2},
    {"luma odd", &ToneKernelSet::lumaOddRow, 2, 5},
    {"565", &ToneKernelSet::row565, 2, 12},
    {"555", &ToneKernelSet::row555, 2, 13},
};

struct Prepared {
  ToneTable table;
  ToneSimdParams simd;
};

Prepared Prepare(int32_t gain, int32_t offset, uint32_t format) {
  Prepared p{};
  BuildToneTable(&p.table, offset, gain, format);
  SetToneSimdParams(&p.simd, gain, ToneCombinedOffset(offset, gain, format));
  return p;
}

std::vector<uint8_t> Pattern(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> v(bytes);
  for (size_t i = 0; i < bytes; ++i) v[i] = static_cast<uint8_t>(i * 7 + (i >> 8) * 13 + seed);
  return v;
}

// One row into a buffer that ends where the row ends, so that an access past it is caught
// under the sanitizers.
std::vector<uint8_t> RunRow(const ToneKernelSet& set, const Family& f, const Prepared& p,
                            const std::vector<uint8_t>& src, int32_t count) {
  const std::vector<uint8_t> in(src.begin(), src.begin() + count * f.unitBytes);
  std::vector<uint8_t> out(in.size(), 0xA5);
  const void* parameters = set.level == kSimdNone ? static_cast<const void*>(&p.table) : &p.simd;
  (set.*f.row)(parameters, in.data(), out.data(), count);
#if KVX_TONE_X86
  if (set.level == kSimdMmx) ToneMmxEmpty();
#endif
  return out;
}

const ToneKernelSet& TableSet() { return *ToneKernelsFor(kSimdNone, CpuFeatureSet{}); }

class ToneKernelSetTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    const std::vector<Reachable> sets = SimdSets();
    if (GetParam() >= static_cast<int>(sets.size())) GTEST_SKIP() << "no such set on this processor";
    set_ = sets[GetParam()].set;
  }
  const ToneKernelSet* set_ = nullptr;
};

TEST_P(ToneKernelSetTest, EveryGainAndOffsetMatchesTheTable) {
  const int32_t count = 263;  // long and odd: whole blocks and a tail in every set
  const std::vector<uint8_t> src = Pattern(count * 2, 0);
  for (int32_t gain = 0; gain <= 256; ++gain) {
    for (int32_t offset = -128; offset <= 127; ++offset) {
      for (const Family& f : kFamilies) {
        const Prepared p = Prepare(gain, offset, f.format);
        if (RunRow(*set_, f, p, src, count) != RunRow(TableSet(), f, p, src, count))
          FAIL() << set_->name << " " << f.name << " gain " << gain << " offset " << offset;
      }
    }
  }
}

TEST_P(ToneKernelSetTest, EveryTailWidthMatchesTheTable) {
  const int32_t settings[][2] = {{64, 0}, {0, -128}, {256, 127}, {126, -125}, {32, 125}, {200, -77}};
  // Up to two of the widest blocks (32 bytes, 16 pixels) and one more, then a long odd row.
  std::vector<int32_t> counts;
  for (int32_t c = 1; c <= 65; ++c) counts.push_back(c);
  counts.push_back(1001);
  for (const Family& f : kFamilies) {
    for (int32_t count : counts) {
      const std::vector<uint8_t> src = Pattern(static_cast<size_t>(count) * 2, 91);
      for (const auto& s : settings) {
        const Prepared p = Prepare(s[0], s[1], f.format);
        EXPECT_EQ(RunRow(*set_, f, p, src, count), RunRow(TableSet(), f, p, src, count))
            << set_->name << " " << f.name << " count " << count << " gain " << s[0] << " offset " << s[1];
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, ToneKernelSetTest, ::testing::Range(0, 3));

// Each mask gives the documented level and the set of that level; an engine keeps the set it
// chose when the mask goes, and every engine's image equals the table's.
TEST(ToneKernelChoice, EnginesPickTheirKernelsOnceFromTheMaskedFeatures) {
  const bool avx2 = ProbeCpuFeatures().Has(kCpuAvx2);
  const bool sse2 = ProbeCpuFeatures().Has(kCpuSse2) && ProbeCpuFeatures().Has(kCpuMmx);
  struct Case {
    uint32_t mask;
    SimdLevel level;
    const char* set;
  };
  const Case cases[] = {
      {kAll, sse2 ? kSimdSse2 : ProbeSimdLevel(), avx2 ? "avx2" : (sse2 ? "sse2" : nullptr)},
      {kNoAvx2, sse2 ? kSimdSse2 : ProbeSimdLevel(), sse2 ? "sse2" : nullptr},
      {~uint32_t{kCpuSse2}, ProbeCpuFeatures().Has(kCpuMmx) ? kSimdMmx : kSimdNone, nullptr},
      {~uint32_t{kCpuMmx}, kSimdNone, "table"}};
  const int32_t w = 37, h = 5, stride = w * 4 + 12;
  const std::vector<uint8_t> src = Pattern(static_cast<size_t>(stride) * h, 3);
  std::vector<uint8_t> want(src.size(), 0);
  ToneEngine table(kSimdNone);
  ToneEngineApply(0.3, -0.4, 10, src.data(), stride, want.data(), stride, w, h, &table);
  for (const Case& c : cases) {
    std::unique_ptr<ToneEngine> engine;
    {
      ScopedCpuFeatureMask mask(c.mask);
      EXPECT_EQ(ProbeSimdLevel(), c.level);
      engine.reset(ToneEngineCreate());
    }
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->simdLevel, c.level);
    if (c.set != nullptr) {
      EXPECT_EQ(std::string(engine->kernels->name), c.set);
    }
    EXPECT_EQ(engine->kernels, ToneKernelsFor(c.level, CpuFeatureSet{ProbeCpuFeatures().bits & c.mask}));
    std::vector<uint8_t> got(src.size(), 0);
    ToneEngineApply(0.3, -0.4, 10, src.data(), stride, got.data(), stride, w, h, engine.get());
    EXPECT_EQ(got, want) << engine->kernels->name;
  }
  EXPECT_EQ(CurrentCpuFeatures().bits, ProbeCpuFeatures().bits) << "the masks are gone";
}

}  // namespace

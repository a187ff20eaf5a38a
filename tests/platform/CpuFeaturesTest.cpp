// The processor's features as the kernels see them: the probe agrees with the compiler
// runtime's own probe of the same processor (on 32-bit Windows as on 64-bit Linux), and masks
// narrow what counts, nest, and give it back.
#include <gtest/gtest.h>

#include "platform/CpuFeatures.h"

namespace {

#if defined(__x86_64__) || defined(__i386__)
TEST(CpuFeaturesTest, TheProbeAgreesWithTheCompilerRuntimesOwn) {
  __builtin_cpu_init();
  const CpuFeatureSet probed = ProbeCpuFeatures();
  // The runtime counts AVX2 only where the operating system saves the 256-bit registers, as
  // the probe must.
  EXPECT_EQ(probed.Has(kCpuMmx), __builtin_cpu_supports("mmx") != 0);
  EXPECT_EQ(probed.Has(kCpuSse2), __builtin_cpu_supports("sse2") != 0);
  EXPECT_EQ(probed.Has(kCpuAvx2), __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(probed.bits & ~uint32_t{kCpuMmx | kCpuSse2 | kCpuAvx2}, 0u);
}
#endif

TEST(CpuFeaturesTest, MasksNarrowNestAndGiveBack) {
  const uint32_t probed = ProbeCpuFeatures().bits;
  EXPECT_EQ(CurrentCpuFeatures().bits, probed);
  {
    ScopedCpuFeatureMask noAvx2(~uint32_t{kCpuAvx2});
    EXPECT_EQ(CurrentCpuFeatures().bits, probed & ~uint32_t{kCpuAvx2});
    {
      // A nested mask narrows further; it never widens what an outer one took away.
      ScopedCpuFeatureMask onlyAvx2AndMmx(kCpuAvx2 | kCpuMmx);
      EXPECT_EQ(CurrentCpuFeatures().bits, probed & kCpuMmx);
      EXPECT_FALSE(CurrentCpuFeatures().Has(kCpuAvx2));
    }
    EXPECT_EQ(CurrentCpuFeatures().bits, probed & ~uint32_t{kCpuAvx2});
    EXPECT_EQ(ProbeCpuFeatures().bits, probed) << "the probe itself is never masked";
  }
  EXPECT_EQ(CurrentCpuFeatures().bits, probed);
}

}  // namespace

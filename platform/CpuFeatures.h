// What the processor offers the pixel kernels: one value, probed once with CPUID. Engines read
// CurrentCpuFeatures() when they are built and pick their kernels from it into function
// pointers; nothing checks the processor per row or per frame.
// Tests mask features out with ScopedCpuFeatureMask so that the slower kernels run (and are
// compared with the reference) on a machine that has the faster ones; what is masked counts as
// absent everywhere, including in the documented SIMD level.
// Threads: any. The probe runs once (a thread-safe static); the mask is atomic, and engines built
// while it is set keep the kernels they chose.
// (The type is CpuFeatureSet because OpenCV declares a global enum CpuFeatures.)
#pragma once

#include <cstdint>

enum CpuFeature : uint32_t {
  kCpuMmx = 1u << 0,
  kCpuSse2 = 1u << 1,
  kCpuAvx2 = 1u << 2,  // with the operating system saving the 256-bit registers
};

struct CpuFeatureSet {
  uint32_t bits = 0;
  bool Has(CpuFeature feature) const { return (bits & feature) == feature; }
};

// The processor's own features (CPUID leaves 1 and 7, XGETBV), probed at the first call.
CpuFeatureSet ProbeCpuFeatures();
// The probed features less those a test masked out.
CpuFeatureSet CurrentCpuFeatures();

// Tests: while one lives, only the features in `allowed` count (nested masks narrow further).
class ScopedCpuFeatureMask {
 public:
  explicit ScopedCpuFeatureMask(uint32_t allowed);
  ~ScopedCpuFeatureMask();
  ScopedCpuFeatureMask(const ScopedCpuFeatureMask&) = delete;
  ScopedCpuFeatureMask& operator=(const ScopedCpuFeatureMask&) = delete;

 private:
  uint32_t previous_;
};

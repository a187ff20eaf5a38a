/*
 * Probes the processor once into a bit set and hands callers that set ANDed with a process-wide
 * mask, which starts as all ones. Each scoped mask saves the mask it found and puts it back, so
 * nested ones must end in reverse order. On processors other than x86 the set is empty.
 */
#include "platform/CpuFeatures.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define KVX_CPU_X86 1
#else
#define KVX_CPU_X86 0
#endif

namespace {

std::atomic<uint32_t> g_allowed{~0u};

#if KVX_CPU_X86
// The register state the operating system saves on a switch (XCR0): AVX code is safe only when
// both the SSE and the AVX halves are saved.
uint64_t SavedRegisterState() {
  uint32_t eax = 0, edx = 0;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (static_cast<uint64_t>(edx) << 32) | eax;
}
#endif

uint32_t Probe() {
  uint32_t bits = 0;
#if KVX_CPU_X86
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return 0;
  if ((edx & (1u << 23)) != 0) bits |= kCpuMmx;
  if ((edx & (1u << 26)) != 0) bits |= kCpuSse2;
  // XGETBV faults unless OSXSAVE is set, so the bit tests must come first. A saved state of 0x3
  // (x87 and SSE) gives 0x2 here and rules AVX2 out.
  const bool osSavesYmm = (ecx & (1u << 27)) != 0 && (ecx & (1u << 28)) != 0 &&  // OSXSAVE, AVX
                          (SavedRegisterState() & 0x6) == 0x6;
  unsigned int eax7 = 0, ebx7 = 0, ecx7 = 0, edx7 = 0;
  if (osSavesYmm && __get_cpuid_count(7, 0, &eax7, &ebx7, &ecx7, &edx7) != 0 && (ebx7 & (1u << 5)) != 0)
    bits |= kCpuAvx2;
#endif
  return bits;
}

}  // namespace

CpuFeatureSet ProbeCpuFeatures() {
  static const uint32_t probed = Probe();
  return CpuFeatureSet{probed};
}

CpuFeatureSet CurrentCpuFeatures() {
  return CpuFeatureSet{ProbeCpuFeatures().bits & g_allowed.load(std::memory_order_acquire)};
}

ScopedCpuFeatureMask::ScopedCpuFeatureMask(uint32_t allowed)
    : previous_(g_allowed.load(std::memory_order_acquire)) {
  // With 0x3 in force, allowing 0x6 leaves 0x2.
  g_allowed.store(previous_ & allowed, std::memory_order_release);
}

ScopedCpuFeatureMask::~ScopedCpuFeatureMask() { g_allowed.store(previous_, std::memory_order_release); }

// The tone engine: brightness and contrast for one image, from a source buffer into a
// destination buffer of the same size and pixel format.
//
// Threads: any thread creates, uses and destroys an engine; several may call ToneEngineApply
// on one engine at once. `simdLevel` and `kernels` are written once, at construction. `tableLock` (an
// auto-reset event used as a try-lock) guards `table`, `cachedOffset`, `cachedGain`,
// `cachedFormat` and `tableBuilds`; a caller that finds it taken builds a private table on its
// stack instead of waiting. The SIMD path uses only per-call memory.
//
// Pixel format codes: 1 planar 4:2:0 with strides; 2, 3, 4, 6 packed 4:2:2 with luma in the
// even bytes; 5 the same with luma in the odd bytes; 7, 8 planar 4:2:0 with contiguous planes
// (strides not used); 9, 10 32 bits per pixel; 11 24 bits; 12 5-6-5; 13 5-5-5 (bit 15 written
// as 0); 14 8 bits. Any other code copies each row unchanged.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/ToneTypes.h"
#include "platform/Os.h"

struct ToneKernelSet;

class ToneEngine {
 public:
  // Takes the level from the current CPU features, capped by `maxLevel` (the test seam), and
  // picks the kernels of that level: at level 2 the AVX2 set where the processor has it.
  explicit ToneEngine(SimdLevel maxLevel = kSimdSse2);
  virtual ~ToneEngine();
  ToneEngine(const ToneEngine&) = delete;
  ToneEngine& operator=(const ToneEngine&) = delete;

  int32_t cachedOffset = 0;
  int32_t cachedGain = 0;
  uint32_t cachedFormat = 0;  // 0: no table built yet (no table-using format has code 0)
  ToneTable table{};
  std::unique_ptr<Event> tableLock;  // null when the event could not be made
  SimdLevel simdLevel = kSimdNone;
  const ToneKernelSet* kernels = nullptr;  // the rows of simdLevel, chosen at construction
  uint32_t tableBuilds = 0;                // how often the cached table was rebuilt
};

// The engine of callers that pass none; built before any export can run, never destroyed.
extern ToneEngine& DefaultToneEngine;

// The documented level of the current CPU features: 0 without MMX, 2 with MMX and SSE2, else 1.
// AVX2 does not raise it: its kernels are a faster implementation of level 2.
SimdLevel ProbeSimdLevel();

// A new engine, or null when its memory cannot be had.
ToneEngine* ToneEngineCreate();
// Test seam: an engine running at `level`, which must not exceed ProbeSimdLevel(); null
// otherwise or when its memory cannot be had.
ToneEngine* ToneEngineCreateAtLevel(SimdLevel level);
// Clears the caller's pointer, then destroys the engine it held (if any).
void ToneEngineDestroy(ToneEngine** holder);

// Converts one image and returns 1. gain = trunc(2^contrast * 64 + 0.5), offset =
// trunc(brightness * 128) limited to -128..127. A negative height counts its absolute value of
// rows, still from the first row in memory. A null engine selects DefaultToneEngine.
int32_t ToneEngineApply(double brightness, double contrast, uint32_t format, const uint8_t* src,
                        int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t width, int32_t height,
                        ToneEngine* engine);

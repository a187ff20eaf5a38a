#include "imaging/ToneEngine.h"

#include <cmath>
#include <new>

#include "imaging/ToneKernels.h"
#include "platform/CpuFeatures.h"
#include "platform/NeverDestroyed.h"

namespace {

// MMX is tested first, so a processor reporting SSE2 without MMX still gets level 0.
SimdLevel LevelOf(CpuFeatureSet features) {
  if (!features.Has(kCpuMmx)) return kSimdNone;
  return features.Has(kCpuSse2) ? kSimdSse2 : kSimdMmx;
}

}  // namespace

SimdLevel ProbeSimdLevel() { return LevelOf(CurrentCpuFeatures()); }

ToneEngine::ToneEngine(SimdLevel maxLevel) {
  const CpuFeatureSet features = CurrentCpuFeatures();
  const SimdLevel probed = LevelOf(features);
  simdLevel = probed < maxLevel ? probed : maxLevel;
  // A negative cap would otherwise reach ToneKernelsFor, which has no set for it.
  if (simdLevel < kSimdNone) simdLevel = kSimdNone;
  kernels = ToneKernelsFor(simdLevel, features);
  try {
    // The event starts signalled, so the first caller can take it. The nothrow form covers failed
    // allocation, the catch a constructor that throws.
    tableLock.reset(new (std::nothrow) Event(false, true));
  } catch (...) {
    tableLock.reset();  // no cache: every table-path call builds its own table
  }
}

ToneEngine::~ToneEngine() = default;

namespace {
// Never destroyed: a call on a thread that outlives the static destructors still finds it.
NeverDestroyed<ToneEngine> g_defaultToneEngine;
}  // namespace

ToneEngine& DefaultToneEngine = *g_defaultToneEngine;

ToneEngine* ToneEngineCreate() { return new (std::nothrow) ToneEngine(); }

ToneEngine* ToneEngineCreateAtLevel(SimdLevel level) {
  if (level < kSimdNone || level > ProbeSimdLevel()) return nullptr;
  return new (std::nothrow) ToneEngine(level);
}

void ToneEngineDestroy(ToneEngine** holder) {
  if (holder == nullptr) return;
  ToneEngine* engine = *holder;
  *holder = nullptr;
  delete engine;
}

namespace {

// The largest gain that matters: above 64 * 384 every sample off the pivot saturates, so
// limiting the gain there changes no output and keeps the products inside 32 bits.
constexpr double kGainLimit = 1 << 20;

// Contrast 0 gives 64.5, cut to 64, which is unity because results are later divided by 64;
// contrast 1 gives 128. The limit is applied before the cast, since infinity has no int32_t value.
int32_t GainFromContrast(double contrast) {
  double g = std::pow(2.0, contrast) * 64 + 0.5;
  if (!(g >= 0)) g = 64.5;  // NaN: unity
  if (g > kGainLimit) g = kGainLimit;
  return static_cast<int32_t>(g);
}

int32_t OffsetFromBrightness(double brightness) {
  if (std::isnan(brightness)) return 0;
  const double b = brightness * 128;
  if (b >= 127) return 127;
  if (b <= -128) return -128;
  return static_cast<int32_t>(b);
}

}  // namespace

int32_t ToneEngineApply(double brightness, double contrast, uint32_t format, const uint8_t* src,
                        int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t width, int32_t height,
                        ToneEngine* engine) {
  const int32_t gain = GainFromContrast(contrast);
  const int32_t offset = OffsetFromBrightness(brightness);
  if (engine == nullptr) engine = &DefaultToneEngine;
  // INT32_MIN has no positive counterpart in 32 bits, so it is replaced before negation.
  const int32_t rows = height == INT32_MIN ? INT32_MAX : (height < 0 ? -height : height);
  if (src == nullptr || dst == nullptr) return 1;

  // The 16-bit kernels hold the product of a sample and the gain: above 256 the table does it.
  if (engine->simdLevel != kSimdNone && gain <= 256) {
    // At gain 256 the largest product is 255 * 256 = 65280, which still fits an unsigned 16-bit
    // lane.
    ToneSimdParams params;
    SetToneSimdParams(&params, gain, ToneCombinedOffset(offset, gain, format));
    ToneConvert(engine->kernels, &params, src, srcStride, dst, dstStride, width, rows, format);
    return 1;
  }

  const ToneKernelSet* table = ToneKernelsFor(kSimdNone, CpuFeatureSet{});

  Event* lock = engine->tableLock.get();
  if (lock != nullptr && lock->Wait(0) == WaitResult::kSignalled) {
    if (offset != engine->cachedOffset || gain != engine->cachedGain || format != engine->cachedFormat) {
      BuildToneTable(&engine->table, offset, gain, format);
      engine->cachedOffset = offset;
      engine->cachedGain = gain;
      engine->cachedFormat = format;
      ++engine->tableBuilds;
    }
    // The event stays held during the conversion, because another caller could otherwise rebuild
    // the table while these rows read it.
    ToneConvert(table, &engine->table, src, srcStride, dst, dstStride, width, rows, format);
    lock->Set();
    return 1;
  }

  ToneTable privateTable{};
  BuildToneTable(&privateTable, offset, gain, format);
  ToneConvert(table, &privateTable, src, srcStride, dst, dstStride, width, rows, format);
  return 1;
}

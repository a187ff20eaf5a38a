#include "imaging/AutoEnhance.h"

#include <climits>
#include <new>

#include "imaging/DebugTrace.h"
#include "imaging/EnhanceAnalysis.h"
#include "imaging/EnhanceConversions.h"

AutoEnhanceEngine* AutoEnhanceCreate() {
  AutoEnhanceEngine* engine = new (std::nothrow) AutoEnhanceEngine();
  if (engine != nullptr) engine->kernels = EnhanceKernelsFor(CurrentCpuFeatures());
  return engine;
}

void AutoEnhanceDestroy(AutoEnhanceEngine* engine) {
  if (engine == nullptr) return;
  delete[] engine->workBuffer;
  delete[] engine->pairCurve;
  delete engine;
}

int32_t AutoEnhanceSetFormat(AutoEnhanceEngine* engine, int32_t format) {
  if (engine == nullptr) return 0;
  engine->format = format;
  return 1;
}

int32_t AutoEnhanceSetMode(AutoEnhanceEngine* engine, int32_t mode) {
  if (engine == nullptr || mode < 0 || mode > 2) return 0;
  engine->mode = mode;
  if (mode == 0) {
    engine->mean = -1;
    engine->analysisDue = 1;
  }
  return 1;
}

int32_t AutoEnhanceSetReanalyse(AutoEnhanceEngine* engine, int32_t reanalyse) {
  if (engine == nullptr || (reanalyse != 0 && reanalyse != 1)) return 0;
  engine->reanalyse = reanalyse;
  return 1;
}

namespace {

constexpr int64_t kPairCurveMinPixels = 256 * 1024;

// Bytes per pixel of a frame row in each format (format 1 counts its luma plane).
int32_t FrameBytesPerPixel(int32_t format) {
  switch (format) {
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
      return 3;
    case 4:
      return 4;
    default:
      return 0;
  }
}

bool GrowWorkBuffer(AutoEnhanceEngine* engine, size_t bytes) {
  if (bytes <= engine->workCapacity) return true;
  uint8_t* grown = new (std::nothrow) uint8_t[bytes];
  if (grown == nullptr) return false;
  delete[] engine->workBuffer;
  engine->workBuffer = grown;
  engine->workCapacity = bytes;
  return true;
}

// Fills the work image from a 24- or 32-bit frame and takes its luma histogram in the same
// pass: each luma is counted as it is made. The pairs go through the conversion; the last pixel
// of an odd row gets its own luma and neutral chroma, so that it is counted like every other
// pixel, and is never converted back.
void FillWorkImage(const EnhanceKernelSet& kernels, int32_t format, const uint8_t* frame, ptrdiff_t stride,
                   const EnhanceImage& work, LumaCounts histogram) {
  LumaPartialCounts counts;
  counts.Clear();
  const int32_t last = work.width - 1;
  const int32_t pairs = work.width / 2;
  const int32_t whole = pairs - pairs % kernels.blockPairs;
  for (int32_t y = 0; y < work.height; ++y) {
    const uint8_t* in = frame + stride * y;
    uint8_t* out = work.pixels + work.stride * y;
    if (format == 4) {
      if (whole > 0) kernels.bgrxToYuyvCounted(in, out, whole, counts.part);
      if (whole < pairs)
        ConvertRowBgrx32ToYuyvCountedScalar(in + 8 * static_cast<ptrdiff_t>(whole),
                                            out + 4 * static_cast<ptrdiff_t>(whole), pairs - whole,
                                            counts.part);
    } else {
      ConvertBgr24ToYuyv(in, stride, out, work.stride, work.width, 1);
      CountPairLumas(out, pairs, counts.part);
    }
    if (work.width % 2 != 0) {
      const uint8_t* pixel = in + static_cast<ptrdiff_t>(last) * (format == 4 ? 4 : 3);
      const uint8_t luma = format == 4 ? LumaOfBgrx(pixel) : LumaOfBgr24(pixel);
      out[2 * static_cast<ptrdiff_t>(last)] = luma;
      out[2 * static_cast<ptrdiff_t>(last) + 1] = 128;
      ++counts.part[0][luma];
    }
  }
  counts.Sum(histogram);
}

// The curves a 32-bit frame enhanced whole leaves to the conversion back, which applies them as
// it reads each pixel: the pair curve, or, for kernels that compute the chroma curve
// (`stretched`), the luma lookup with the chroma stretch. Neither: nothing was left.
struct DeferredCurves {
  const uint16_t* pairCurve = nullptr;
  bool stretched = false;
  LumaLookup luma;
  ChromaStretch stretch{};
};

// Builds the curves from the engine's levels and applies them to the work image, or, with
// `mayDefer` (a 32-bit frame enhanced whole), leaves them to the conversion back. When every
// luma sample goes through the curve, the histogram of the result follows from the one taken
// before; otherwise it is counted again.
DeferredCurves Enhance(AutoEnhanceEngine* engine, const EnhanceKernelSet& kernels, const EnhanceImage& work,
                       const LumaCounts before, LumaCounts after, bool mayDefer) {
  EnhanceCurve luma, chroma;
  BuildEnhanceCurves(*engine, luma, chroma);
  DeferredCurves deferred;
  if (work.format == 1) {
    ApplyEnhancePlanar(work, engine->mode, luma, chroma);
  } else {
    ChromaStretch stretch;
    if (mayDefer && engine->mode == 2 && kernels.yuyvToBgrxStretched != nullptr &&
        ChromaStretchFor(chroma, EnhanceWindow(*engine), &stretch)) {
      // No table to build: the luma curve in sixteen pieces, the chroma curve computed.
      BuildLumaLookup(luma, before, &deferred.luma);
      deferred.stretched = true;
      deferred.stretch = stretch;
    } else {
      // The word table pays for its 65536 entries only on frames of many pixels.
      const bool large = static_cast<int64_t>(work.width) * work.height >= kPairCurveMinPixels;
      if (large && engine->mode != 0 && engine->pairCurve == nullptr)
        engine->pairCurve = new (std::nothrow) uint16_t[kPairCurveWords];
      uint16_t* table = large && engine->mode != 0 ? engine->pairCurve : nullptr;
      if (table != nullptr) BuildPairCurve(luma, chroma, table);
      if (mayDefer && engine->mode == 2 && table != nullptr)
        deferred.pairCurve = table;
      else
        ApplyEnhancePacked(work, engine->mode, luma, chroma, table);
    }
  }
  if (after == nullptr) return deferred;
  if (engine->mode == 2) {
    for (int i = 0; i < 256; ++i) after[i] = 0;
    for (int i = 0; i < 256; ++i) after[luma[i]] += before[i];
  } else if (engine->mode != 1) {
    for (int i = 0; i < 256; ++i) after[i] = before[i];
  } else {
    LumaHistogram(work, after);
  }
  return deferred;
}

}  // namespace

int32_t AutoEnhanceApply(AutoEnhanceEngine* engine, uint8_t* pixels, int32_t width, int32_t height,
                         int32_t stride) {
  if (pixels == nullptr || engine == nullptr) return 0;
  const int32_t format = engine->format;
  const int32_t bytesPerPixel = FrameBytesPerPixel(format);
  if (bytesPerPixel == 0) return 0;
  if (width < 1 || height < 1) return 0;
  const uint64_t pixelCount = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (pixelCount > INT32_MAX) return 0;
  if (static_cast<int64_t>(stride) < static_cast<int64_t>(width) * bytesPerPixel) return 0;

  const EnhanceKernelSet& kernels =
      engine->kernels != nullptr ? *engine->kernels : *EnhanceKernelsFor(CurrentCpuFeatures());
  EnhanceImage work{pixels, width, height, stride, format};
  LumaCounts histogram, after;
  DeferredCurves deferred;
  if (format == 3 || format == 4) {
    if (!GrowWorkBuffer(engine, 2 * static_cast<size_t>(pixelCount))) return 0;
    work = {engine->workBuffer, width, height, 2 * static_cast<ptrdiff_t>(width), 2};
    FillWorkImage(kernels, format, pixels, stride, work, histogram);
  } else {
    LumaHistogram(work, histogram);
  }
  if (engine->analysisDue == 0 && engine->reanalyse == 0) {
    // Steady state: the levels stay; only the mean is watched, on the frame as it came.
    CheckSceneChange(engine, histogram);
    deferred = Enhance(engine, kernels, work, histogram, nullptr, format == 4);
  } else {
    engine->analysisDue = 0;
    const int32_t m = ComputeLevels(engine, histogram, pixelCount);
    SearchGamma(engine, histogram, m);
    deferred = Enhance(engine, kernels, work, histogram, after, format == 4);
    CheckSceneChange(engine, after);
  }

  if (format == 2)
    DebugTrace("a=%d, b=%d, gamma=%f, mean=%d\n", engine->a, engine->b, engine->gamma, engine->mean);
  if (format == 4 && deferred.stretched)
    ConvertYuyvToBgrx32Stretched(kernels, work.pixels, work.stride, pixels, stride, width, height,
                                 deferred.luma, deferred.stretch);
  else if (format == 4 && deferred.pairCurve != nullptr)
    ConvertYuyvToBgrx32Curved(kernels, work.pixels, work.stride, pixels, stride, width, height,
                              deferred.pairCurve);
  else if (format == 4)
    ConvertYuyvToBgrx32(kernels, work.pixels, work.stride, pixels, stride, width, height);
  else if (format == 3)
    ConvertYuyvToBgr24(work.pixels, work.stride, pixels, stride, width, height);
  return 1;
}

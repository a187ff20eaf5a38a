#include "imaging/AutoEnhance.h"

#include <climits>
#include <new>

#include "imaging/DebugTrace.h"
#include "imaging/EnhanceAnalysis.h"
#include "imaging/EnhanceConversions.h"

AutoEnhanceEngine* AutoEnhanceCreate() { return new (std::nothrow) AutoEnhanceEngine(); }

void AutoEnhanceDestroy(AutoEnhanceEngine* engine) {
  if (engine == nullptr) return;
  delete[] engine->workBuffer;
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

// Bytes per pixel of a frame row in each format (format 1 counts its luma plane).
int32_t FrameBytesPerPixel(int32_t format) {
  switch (format) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 4;
    default: return 0;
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

// Fills the work image from a 24- or 32-bit frame. The pairs go through the conversion; the
// last pixel of an odd row gets its own luma and neutral chroma, so that it is counted like
// every other pixel, and is never converted back.
void FillWorkImage(int32_t format, const uint8_t* frame, ptrdiff_t stride,
                   const EnhanceImage& work) {
  if (format == 4)
    ConvertBgrx32ToYuyv(frame, stride, work.pixels, work.stride, work.width, work.height);
  else
    ConvertBgr24ToYuyv(frame, stride, work.pixels, work.stride, work.width, work.height);
  if (work.width % 2 == 0) return;
  const int32_t last = work.width - 1;
  for (int32_t y = 0; y < work.height; ++y) {
    const uint8_t* pixel = frame + stride * y + static_cast<ptrdiff_t>(last) * (format == 4 ? 4 : 3);
    uint8_t* out = work.pixels + work.stride * y + 2 * static_cast<ptrdiff_t>(last);
    out[0] = format == 4 ? LumaOfBgrx(pixel) : LumaOfBgr24(pixel);
    out[1] = 128;
  }
}

// Builds the curves from the engine's levels and applies them to the work image. When every
// luma sample goes through the curve, the histogram of the result follows from the one taken
// before; otherwise it is counted again.
void Enhance(AutoEnhanceEngine* engine, const EnhanceImage& work, const LumaCounts before,
             LumaCounts after) {
  EnhanceCurve luma, chroma;
  BuildEnhanceCurves(*engine, luma, chroma);
  if (work.format == 1)
    ApplyEnhancePlanar(work, engine->mode, luma, chroma);
  else
    ApplyEnhancePacked(work, engine->mode, luma, chroma);
  if (after == nullptr) return;
  if (engine->mode == 2) {
    for (int i = 0; i < 256; ++i) after[i] = 0;
    for (int i = 0; i < 256; ++i) after[luma[i]] += before[i];
  } else if (engine->mode != 1) {
    for (int i = 0; i < 256; ++i) after[i] = before[i];
  } else {
    LumaHistogram(work, after);
  }
}

}  // namespace

int32_t AutoEnhanceApply(AutoEnhanceEngine* engine, uint8_t* pixels, int32_t width,
                         int32_t height, int32_t stride) {
  if (pixels == nullptr || engine == nullptr) return 0;
  const int32_t format = engine->format;
  const int32_t bytesPerPixel = FrameBytesPerPixel(format);
  if (bytesPerPixel == 0) return 0;
  if (width < 1 || height < 1) return 0;
  const uint64_t pixelCount = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (pixelCount > INT32_MAX) return 0;
  if (static_cast<int64_t>(stride) < static_cast<int64_t>(width) * bytesPerPixel) return 0;

  EnhanceImage work{pixels, width, height, stride, format};
  if (format == 3 || format == 4) {
    if (!GrowWorkBuffer(engine, 2 * static_cast<size_t>(pixelCount))) return 0;
    work = {engine->workBuffer, width, height, 2 * static_cast<ptrdiff_t>(width), 2};
    FillWorkImage(format, pixels, stride, work);
  }

  LumaCounts histogram, after;
  LumaHistogram(work, histogram);
  if (engine->analysisDue == 0 && engine->reanalyse == 0) {
    // Steady state: the levels stay; only the mean is watched, on the frame as it came.
    CheckSceneChange(engine, histogram);
    Enhance(engine, work, histogram, nullptr);
  } else {
    engine->analysisDue = 0;
    const int32_t m = ComputeLevels(engine, histogram, pixelCount);
    SearchGamma(engine, histogram, m);
    Enhance(engine, work, histogram, after);
    CheckSceneChange(engine, after);
  }

  if (format == 2)
    DebugTrace("a=%d, b=%d, gamma=%f, mean=%d\n", engine->a, engine->b, engine->gamma,
               engine->mean);
  if (format == 4)
    ConvertYuyvToBgrx32(work.pixels, work.stride, pixels, stride, width, height);
  else if (format == 3)
    ConvertYuyvToBgr24(work.pixels, work.stride, pixels, stride, width, height);
  return 1;
}

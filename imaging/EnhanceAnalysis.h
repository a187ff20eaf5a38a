// The steps of one enhancement: histogram, levels, gamma, curves and their application.
// They work on the engine's record; callers are the engine's one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/AutoEnhance.h"

// A luma image: format 1 holds luma bytes (and chroma data after the plane), any other value
// packed 4:2:2 with luma in the even bytes.
struct EnhanceImage {
  uint8_t* pixels;
  int32_t width;
  int32_t height;
  ptrdiff_t stride;
  int32_t format;
};

using LumaCounts = uint32_t[256];
using EnhanceCurve = uint8_t[256];

void LumaHistogram(const EnhanceImage& image, LumaCounts histogram);
// The same counted a few rows at a time (in kLumaParts sets, so that runs of equal samples do
// not wait on one another), for callers that count rows while they are still in cache.
inline constexpr int kLumaParts = 8;
struct LumaPartialCounts {
  uint32_t part[kLumaParts][256];
  void Clear();
  void AddRows(const EnhanceImage& image, int32_t firstRow, int32_t rowCount);
  void Sum(LumaCounts histogram) const;
};
// Mean level, sum(i * H[i]) / sum(H[i]) truncated; 0 for an empty histogram.
int32_t HistogramMean(const LumaCounts histogram);
// low: first level whose running count reaches pixelCount * 10 / 1024, at most 30; high: the
// last from the top, at least 200.
void FindClipPoints(const LumaCounts histogram, uint64_t pixelCount, int32_t* low, int32_t* high);
// Updates a, b and possibly analysisDue; returns the frame's mean.
int32_t ComputeLevels(AutoEnhanceEngine* engine, const LumaCounts histogram, uint64_t pixelCount);
// Updates gamma and, outside the first frame, mean.
void SearchGamma(AutoEnhanceEngine* engine, const LumaCounts histogram, int32_t m);
void BuildEnhanceCurves(const AutoEnhanceEngine& engine, EnhanceCurve luma, EnhanceCurve chroma);
// The width of the curves' levels window, 255 - (b - a + 255) * strength + b * strength
// truncated (a with the strength at 1); the chroma curve stretches by 255 over it.
int32_t EnhanceWindow(const AutoEnhanceEngine& engine);
// Both curves as one table of 65536 (luma | chroma << 8) words, indexed the same way.
inline constexpr size_t kPairCurveWords = 65536;
void BuildPairCurve(const EnhanceCurve luma, const EnhanceCurve chroma, uint16_t* pairCurve);
// `pairCurve` (from BuildPairCurve, or null) maps whole pixels at once.
void ApplyEnhancePacked(const EnhanceImage& image, int32_t mode, const EnhanceCurve luma,
                        const EnhanceCurve chroma, const uint16_t* pairCurve = nullptr);
void ApplyEnhancePlanar(const EnhanceImage& image, int32_t mode, const EnhanceCurve luma,
                        const EnhanceCurve chroma);
// Compares the mean of `histogram` (the work image as it now is) with the engine's mean.
void CheckSceneChange(AutoEnhanceEngine* engine, const LumaCounts histogram);

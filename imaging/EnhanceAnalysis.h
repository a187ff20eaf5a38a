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
// Mean level, sum(i * H[i]) / sum(H[i]) truncated; 0 for an empty histogram.
int32_t HistogramMean(const LumaCounts histogram);
// low: first level whose running count reaches pixelCount * 10 / 1024, at most 30; high: the
// last from the top, at least 200.
void FindClipPoints(const LumaCounts histogram, uint64_t pixelCount, int32_t* low,
                    int32_t* high);
// Updates a, b and possibly analysisDue; returns the frame's mean.
int32_t ComputeLevels(AutoEnhanceEngine* engine, const LumaCounts histogram,
                      uint64_t pixelCount);
// Updates gamma and, outside the first frame, mean.
void SearchGamma(AutoEnhanceEngine* engine, const LumaCounts histogram, int32_t m);
void BuildEnhanceCurves(const AutoEnhanceEngine& engine, EnhanceCurve luma,
                        EnhanceCurve chroma);
void ApplyEnhancePacked(const EnhanceImage& image, int32_t mode, const EnhanceCurve luma,
                        const EnhanceCurve chroma);
void ApplyEnhancePlanar(const EnhanceImage& image, int32_t mode, const EnhanceCurve luma,
                        const EnhanceCurve chroma);
// Compares the mean of `histogram` (the work image as it now is) with the engine's mean.
void CheckSceneChange(AutoEnhanceEngine* engine, const LumaCounts histogram);

/*
 * Measures a frame's luma and turns the result into two 256-entry curves that stretch contrast and
 * chroma. State passes between the steps, and from frame to frame, in the engine record:
 * ComputeLevels sets the black and white points, SearchGamma picks an exponent for them,
 * BuildEnhanceCurves reads both, and CheckSceneChange can ask for a new analysis. ComputeLevels
 * has to run before SearchGamma, which uses the new levels and overwrites the mean that
 * ComputeLevels compares with.
 */
#include "imaging/EnhanceAnalysis.h"

#include <cmath>
#include <cstring>

void LumaPartialCounts::Clear() { std::memset(part, 0, sizeof part); }

// Adds to the counts already there, so Clear must come first, and one image may be counted over
// several calls. Only the first four sets are used here, but Sum adds all eight.
void LumaPartialCounts::AddRows(const EnhanceImage& image, int32_t firstRow, int32_t rowCount) {
  const int32_t step = image.format == 1 ? 1 : 2;
  for (int32_t y = firstRow; y < firstRow + rowCount; ++y) {
    const uint8_t* row = image.pixels + image.stride * y;
    int32_t x = 0;
    for (; x + 4 <= image.width; x += 4) {
      ++part[0][row[step * x]];
      ++part[1][row[step * (x + 1)]];
      ++part[2][row[step * (x + 2)]];
      ++part[3][row[step * (x + 3)]];
    }
    for (; x < image.width; ++x) ++part[0][row[step * x]];
  }
}

void LumaPartialCounts::Sum(LumaCounts histogram) const {
  for (int i = 0; i < 256; ++i) {
    uint32_t sum = 0;
    for (int p = 0; p < kLumaParts; ++p) sum += part[p][i];
    histogram[i] = sum;
  }
}

void LumaHistogram(const EnhanceImage& image, LumaCounts histogram) {
  LumaPartialCounts counts;
  counts.Clear();
  counts.AddRows(image, 0, image.height);
  counts.Sum(histogram);
}

int32_t HistogramMean(const LumaCounts histogram) {
  uint64_t weighted = 0, total = 0;
  for (int i = 0; i < 256; ++i) {
    weighted += static_cast<uint64_t>(i) * histogram[i];
    total += histogram[i];
  }
  return total == 0 ? 0 : static_cast<int32_t>(weighted / total);
}

void FindClipPoints(const LumaCounts histogram, uint64_t pixelCount, int32_t* low, int32_t* high) {
  // About one percent of the pixels: 750 for 320 x 240. Below 103 pixels it truncates to 0 and
  // both scans stop at their first level, giving low 0 and high 255.
  const uint64_t threshold = (pixelCount * 10) / 1024;
  int32_t lo = 255;
  uint64_t sum = 0;
  for (int32_t i = 0; i < 256; ++i) {
    sum += histogram[i];
    if (sum >= threshold) {
      lo = i;
      break;
    }
  }
  int32_t hi = 0;
  sum = 0;
  for (int32_t j = 255; j >= 0; --j) {
    sum += histogram[j];
    if (sum >= threshold) {
      hi = j;
      break;
    }
  }
  *low = lo < 30 ? lo : 30;
  *high = hi > 200 ? hi : 200;
}

namespace {

// e / 5 for |e| > 5, the sign of e for 1 <= |e| <= 5, 0 for 0.
int32_t TrackStep(int32_t e) {
  if (e > 5 || e < -5) return e / 5;
  return e > 0 ? 1 : (e < 0 ? -1 : 0);
}

}  // namespace

int32_t ComputeLevels(AutoEnhanceEngine* engine, const LumaCounts histogram, uint64_t pixelCount) {
  const int32_t m = HistogramMean(histogram);
  // With no mean yet, 255 forces the jump below, which takes the measured levels over at once. A
  // difference of 15 or less moves them gradually.
  const int32_t d = engine->mean == -1 ? 255 : std::abs(engine->mean - m);
  int32_t low = 0, high = 0;
  FindClipPoints(histogram, pixelCount, &low, &high);
  if (d > 15) {
    engine->a = high - low;
    engine->b = -low;
    return m;
  }
  // The current white point is a - b. With black 10 and white 220 (a 210, b -10), a frame
  // measuring 30 and 223 gives eb 20 and ew 3, so steps of 4 and 1: b becomes -14 and a 207, which
  // is black 14 and white 221.
  const int32_t eb = engine->b + low;               // new black point minus current
  const int32_t ew = engine->b + high - engine->a;  // new white point minus current
  const int32_t newB = engine->b - TrackStep(eb);
  const int32_t newA = engine->a + (newB - engine->b) + TrackStep(ew);
  if (eb != 0 || ew != 0) {
    engine->a = newA;
    engine->b = newB;
    // Keeps the analysis running on the following frames until both points have arrived.
    engine->analysisDue = 1;
  } else {
    engine->analysisDue = 0;
  }
  return m;
}

namespace {

// Sum over the non-empty bins of S[j] * g * ((j + 1) / 256)^(g - 1): the slope of x^g summed
// over every pixel at its stretched level.
double GammaScore(const uint32_t* stretched, double g) {
  double score = 0;
  for (int j = 0; j < 256; ++j) {
    // j + 1 keeps level 0 from raising zero to a negative power, which would be infinite for g
    // below 1.
    if (stretched[j] != 0) score += static_cast<double>(stretched[j]) * g * std::pow((j + 1) / 256.0, g - 1);
  }
  return score;
}

}  // namespace

void SearchGamma(AutoEnhanceEngine* engine, const LumaCounts histogram, int32_t m) {
  if (engine->a <= 0) return;  // no levels window yet: nothing to stretch into
  uint32_t stretched[256] = {};
  for (int32_t i = 0; i < 256; ++i) {
    int32_t j = (255 * (i + engine->b)) / engine->a;
    j = j < 0 ? 0 : (j > 255 ? 255 : j);
    stretched[j] += histogram[i];
  }
  double lo = 0.65, hi = 1.2;
  if (engine->mean != -1) {
    // The search narrows to the last gamma plus or minus what the mean's movement allows: 10
    // levels give 0.04 either way. Without a mean the whole range is searched, and
    // CheckSceneChange fills the mean in afterwards.
    const double delta = std::abs(m - engine->mean) * 0.004;
    lo = engine->gamma - delta;
    if (!(lo > 0.65)) lo = 0.65;
    hi = engine->gamma + delta;
    if (!(hi < 1.2)) hi = 1.2;
    engine->mean = m;
  }
  // The candidates accumulate 0.01 in double, so from 0.65 the last one is 1.19.
  double best = 0.0;
  for (double g = lo; g <= hi; g += 0.01) {
    const double score = GammaScore(stretched, g);
    if (score > best) {
      best = score;
      engine->gamma = g;
    }
  }
}

int32_t EnhanceWindow(const AutoEnhanceEngine& engine) {
  const float s = engine.strength;
  // b * s and the window are single-precision expressions, truncated toward zero.
  const int32_t bS = static_cast<int32_t>(engine.b * s);
  // Strength blends the window with the identity: a 200 and b -20 at strength 0.5 give 255 - 17.5
  // - 10, truncated to 227.
  return static_cast<int32_t>(255 - (engine.b - engine.a + 255) * s + bS);
}

void BuildEnhanceCurves(const AutoEnhanceEngine& engine, EnhanceCurve luma, EnhanceCurve chroma) {
  const float s = engine.strength;
  const double gEff = (engine.gamma - 1) * s + 1;
  const int32_t k = -static_cast<int32_t>(engine.b * s);
  const int32_t aEff = EnhanceWindow(engine);
  if (aEff <= 0) {  // no window: leave every sample as it is
    for (int i = 0; i < 256; ++i) luma[i] = chroma[i] = static_cast<uint8_t>(i);
    return;
  }
  for (int32_t i = 0; i < 256; ++i) {
    if (i <= k) {
      luma[i] = 0;
    } else if (i < k + aEff) {
      double v = 255 * std::pow(static_cast<double>(i - k) / aEff, gEff);
      v = v < 0 ? 0 : (v > 255 ? 255 : v);
      luma[i] = static_cast<uint8_t>(v);
    } else {
      luma[i] = 255;
    }
  }
  for (int32_t j = 0; j < 256; ++j) {
    // Neutral 128 stays put, and the division truncates toward zero, so both sides move equally:
    // over a window of 200, 148 becomes 153 and 108 becomes 103.
    const int32_t c = (255 * (j - 128)) / aEff + 128;
    chroma[j] = static_cast<uint8_t>(c < 0 ? 0 : (c > 255 ? 255 : c));
  }
}

void BuildPairCurve(const EnhanceCurve luma, const EnhanceCurve chroma, uint16_t* pairCurve) {
  for (int32_t c = 0; c < 256; ++c) {
    const uint16_t high = static_cast<uint16_t>(chroma[c] << 8);
    uint16_t* out = pairCurve + (c << 8);
    for (int32_t y = 0; y < 256; ++y) out[y] = static_cast<uint16_t>(high | luma[y]);
  }
}

void ApplyEnhancePacked(const EnhanceImage& image, int32_t mode, const EnhanceCurve luma,
                        const EnhanceCurve chroma, const uint16_t* pairCurve) {
  if (mode != 1 && mode != 2) return;
  const int32_t first = mode == 1 ? image.width / 2 : 0;
  for (int32_t y = 0; y < image.height; ++y) {
    uint8_t* row = image.pixels + image.stride * y;
    int32_t i = first;
    if (pairCurve != nullptr) {
      // Four pixels a step: one 8-byte load, four lookups of (luma, chroma) words, one store.
      for (; i + 4 <= image.width; i += 4) {
        uint64_t w;
        // memcpy lets the row have any alignment. In little-endian order the low 16 bits are the
        // first pixel, luma in the low byte and chroma above it, which is exactly the table's
        // index.
        std::memcpy(&w, row + 2 * i, 8);
        const uint64_t out = static_cast<uint64_t>(pairCurve[w & 0xFFFF]) |
                             static_cast<uint64_t>(pairCurve[(w >> 16) & 0xFFFF]) << 16 |
                             static_cast<uint64_t>(pairCurve[(w >> 32) & 0xFFFF]) << 32 |
                             static_cast<uint64_t>(pairCurve[w >> 48]) << 48;
        std::memcpy(row + 2 * i, &out, 8);
      }
    }
    for (; i < image.width; ++i) {
      row[2 * i] = luma[row[2 * i]];
      row[2 * i + 1] = chroma[row[2 * i + 1]];
    }
  }
}

void ApplyEnhancePlanar(const EnhanceImage& image, int32_t mode, const EnhanceCurve luma,
                        const EnhanceCurve chroma) {
  if (mode != 1 && mode != 2) return;
  const int32_t lumaFirst = mode == 1 ? image.width / 2 : 0;
  const int32_t chromaLast = image.width / 2;
  // Chroma rows hold half as many samples, so the right half begins at width / 4: for 320 pixels,
  // luma from 160 and chroma from 80 up to 160.
  const int32_t chromaFirst = mode == 1 ? image.width / 4 : 0;
  for (int32_t y = 0; y < image.height; ++y) {
    uint8_t* row = image.pixels + image.stride * y;
    for (int32_t i = lumaFirst; i < image.width; ++i) row[i] = luma[row[i]];
  }
  uint8_t* chromaData = image.pixels + image.stride * image.height;
  const ptrdiff_t chromaStride = image.stride / 2;
  for (int32_t y = 0; y < image.height; ++y) {
    uint8_t* row = chromaData + chromaStride * y;
    for (int32_t i = chromaFirst; i < chromaLast; ++i) row[i] = chroma[row[i]];
  }
}

void CheckSceneChange(AutoEnhanceEngine* engine, const LumaCounts histogram) {
  const int32_t m = HistogramMean(histogram);
  // A mean within 15 levels is adopted, so slow drift is followed. A larger jump keeps the old
  // mean, so that the next ComputeLevels still measures against it.
  if (engine->mean == -1 || std::abs(engine->mean - m) <= 15)
    engine->mean = m;
  else
    engine->analysisDue = 1;
}

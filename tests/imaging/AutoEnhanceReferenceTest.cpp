// The enhancement engine against a plain, step-by-step model of it, frame after frame: every
// format, mode and re-analyse setting, small, odd and large frames (large ones take the
// word-table and folded-conversion paths). The model converts, counts, analyses, maps and
// converts back one sample at a time with no shortcut, and recounts the histogram after
// enhancing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/AutoEnhance.h"
#include "tests/fakes/TestClock.h"

namespace {

// ---- the model ----

int32_t FloorDiv(int64_t x, int64_t d) { return static_cast<int32_t>(x >= 0 ? x / d : -((-x + d - 1) / d)); }
int32_t Limit(int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int32_t>(v)); }

// State carried from frame to frame. A mean of -1 marks that no frame has been accepted yet and
// forces a full analysis. Once analysed, a is the width of the input range and b the negated black
// point, so the white point is a - b.
struct Model {
  int32_t mean = -1, a = 0, b = 0;
  double gamma = 0.0;
  int32_t format = 0, mode = 0, analysisDue = 1, reanalyse = 1;
  float strength = 1.0f;
};

// A view that owns nothing. Planar images hold one luma byte per pixel with chroma after the last
// luma row; packed ones alternate luma and chroma bytes, so luma sits at even offsets.
struct Image {
  uint8_t* pixels;
  int32_t width, height;
  int64_t stride;
  bool planar;
};

std::vector<uint32_t> Histogram(const Image& im) {
  std::vector<uint32_t> h(256, 0);
  for (int32_t y = 0; y < im.height; ++y)
    for (int32_t x = 0; x < im.width; ++x) ++h[im.pixels[y * im.stride + (im.planar ? x : 2 * x)]];
  return h;
}

// Rounds down. The image needs at least one pixel, since an empty histogram would divide by zero.
int32_t Mean(const std::vector<uint32_t>& h) {
  int64_t weighted = 0, total = 0;
  for (int i = 0; i < 256; ++i) {
    weighted += int64_t{i} * h[i];
    total += h[i];
  }
  return static_cast<int32_t>(weighted / total);
}

// Moves a fifth of the error at a time, but at least one unit, so a small error still closes: 12
// gives 2, 5 gives 1, -3 gives -1. Plain division would stop moving within 4 of the target.
int32_t Step(int32_t e) {
  if (std::abs(e) > 5) return e / 5;
  return e == 0 ? 0 : (e > 0 ? 1 : -1);
}

// Finds the clip points and moves a and b towards them. It reads the mean of the previous frame,
// so it must run before Gamma replaces it.
int32_t Levels(Model& m, const std::vector<uint32_t>& h, uint32_t pixelCount) {
  const int32_t mean = Mean(h);
  const int32_t d = m.mean == -1 ? 255 : std::abs(m.mean - mean);
  // About one percent of the pixels may be clipped at each end: 333 pixels give 3. Below 103
  // pixels this is 0, and the scans stop at once at 0 and 255.
  const uint32_t t = (pixelCount * 10u) / 1024u;
  int32_t low = 0, high = 255;
  for (uint32_t sum = 0; low < 256; ++low)
    if ((sum += h[low]) >= t) break;
  for (uint32_t sum = 0; high >= 0; --high)
    if ((sum += h[high]) >= t) break;
  // Limits how hard a flat picture is stretched: the range is never set narrower than 30 to 200,
  // so a jump gives an a of at least 170.
  low = std::min(low, 30);
  high = std::max(high, 200);
  // A first frame (distance 255) or a scene change takes the new levels in one go. analysisDue
  // stays as the caller cleared it, so the next frame can already be a steady one.
  if (d > 15) {
    m.a = high - low;
    m.b = -low;
    return mean;
  }
  // Errors of the black and the white point; both are zero exactly when b is -low and a is high -
  // low.
  const int32_t eb = m.b + low, ew = m.b + high - m.a;
  const int32_t nb = m.b - Step(eb);
  // Adding the change of b keeps the white point a - b independent of the black one. With a=210,
  // b=-10, low=20 and high=232, the errors are 10 and 12, so b becomes -12, a stays 210 and the
  // white point moves from 220 to 222.
  const int32_t na = m.a + (nb - m.b) + Step(ew);
  // Any error left asks for another analysis on the next frame, even if this step has just closed
  // it; only a frame that finds both at zero ends the tracking.
  if (eb != 0 || ew != 0) {
    m.a = na;
    m.b = nb;
    m.analysisDue = 1;
  } else {
    m.analysisDue = 0;
  }
  return mean;
}

// Picks the gamma whose curve is steepest where the stretched histogram has its pixels. It needs
// the a and b that Levels has just set.
void Gamma(Model& m, const std::vector<uint32_t>& h, int32_t mean) {
  std::vector<uint32_t> s(256, 0);
  for (int32_t i = 0; i < 256; ++i) s[Limit((255 * (i + m.b)) / m.a)] += h[i];
  std::vector<double> candidates;
  if (m.mean == -1) {
    // The repeated addition is part of the result: gamma is compared bit for bit, and computing
    // each candidate as 0.65 + n * 0.01 could round differently.
    for (double g = 0.65; g <= 1.2; g += 0.01) candidates.push_back(g);
  } else {
    // Later frames search only near the last gamma, so brightness does not flicker: a mean that
    // moved by 10 allows 0.04 either way, and an unchanged mean leaves the old gamma as the single
    // candidate.
    const double delta = std::abs(mean - m.mean) * 0.004;
    double lo = m.gamma - delta, hi = m.gamma + delta;
    if (!(lo > 0.65)) lo = 0.65;
    if (!(hi < 1.2)) hi = 1.2;
    // Must follow the delta, which needs the old mean. The first-frame branch leaves -1 in place,
    // so that the check after enhancing accepts whatever mean it counts.
    m.mean = mean;
    for (double g = lo; g <= hi; g += 0.01) candidates.push_back(g);
  }
  double best = 0.0;
  for (double g : candidates) {
    double score = 0;
    for (int j = 0; j < 256; ++j)
      if (s[j] != 0) score += s[j] * g * std::pow((j + 1) / 256.0, g - 1);
    if (score > best) {
      best = score;
      m.gamma = g;
    }
  }
}

// Strength blends between no change and the full levels: at 0 the gamma is 1, the offset 0 and the
// range 255; at 1 they are m.gamma, m.b and m.a.
void Curves(const Model& m, int32_t luma[256], int32_t chroma[256]) {
  const float s = m.strength;
  const double gEff = (m.gamma - 1) * s + 1;
  const int32_t bS = static_cast<int32_t>(m.b * s);
  const int32_t k = -bS;
  const int32_t aEff = static_cast<int32_t>(255 - (m.b - m.a + 255) * s + bS);
  for (int32_t i = 0; i < 256; ++i) {
    // With a=200 and b=-20 at full strength, levels up to 20 become 0 and levels from 220 become
    // 255; level 120 lies halfway and gives 127 at gamma 1.
    if (i <= k)
      luma[i] = 0;
    else if (i >= k + aEff)
      luma[i] = 255;
    else
      luma[i] =
          static_cast<int32_t>(std::min(255.0, std::max(0.0, 255 * std::pow(double(i - k) / aEff, gEff))));
    // Chroma is stretched around 128 by the same range but without gamma: for a range of 200, 168
    // becomes 128 + 51 = 179, and 128 stays 128.
    chroma[i] = Limit((255 * (i - 128)) / aEff + 128);
  }
}

void ApplyCurves(const Model& m, const Image& im, const int32_t luma[256], const int32_t chroma[256]) {
  if (m.mode == 0) return;
  // Mode 1 enhances only the right half, leaving the left as it came; for a width of 37 it starts
  // at pixel 18.
  const int32_t first = m.mode == 1 ? im.width / 2 : 0;
  for (int32_t y = 0; y < im.height; ++y) {
    uint8_t* row = im.pixels + y * im.stride;
    for (int32_t i = first; i < im.width; ++i) {
      if (im.planar) {
        row[i] = static_cast<uint8_t>(luma[row[i]]);
      } else {
        row[2 * i] = static_cast<uint8_t>(luma[row[2 * i]]);
        row[2 * i + 1] = static_cast<uint8_t>(chroma[row[2 * i + 1]]);
      }
    }
  }
  if (!im.planar) return;
  // Chroma is taken as one block of `height` rows at half the luma stride, the same size that
  // MakeFrame allocates.
  uint8_t* c = im.pixels + im.stride * im.height;
  const int32_t from = m.mode == 1 ? im.width / 4 : 0;
  for (int32_t y = 0; y < im.height; ++y)
    for (int32_t i = from; i < im.width / 2; ++i)
      c[y * (im.stride / 2) + i] = static_cast<uint8_t>(chroma[c[y * (im.stride / 2) + i]]);
}

// The two formats use different luma ranges. Here white gives 219 + 16 = 235 and black 16, while
// the weights of Y24 add up to 1024 and keep 0 to 255.
int32_t Y32(const uint8_t* p) { return FloorDiv(66 * p[2] + 129 * p[1] + 25 * p[0], 256) + 16; }
int32_t Y24(const uint8_t* p) { return FloorDiv(306 * p[2] + 601 * p[1] + 117 * p[0], 1024); }
int32_t Fixed10(int64_t v) { return std::min<int64_t>(v < 0 ? 0 : FloorDiv(v, 1024), 255); }

// Frame to work image; an odd last pixel keeps its own luma with neutral chroma.
void ToWork(int32_t format, const uint8_t* f, int64_t stride, uint8_t* w, int32_t width, int32_t height) {
  const int32_t bpp = format == 4 ? 4 : 3;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = f + y * stride;
    // Work rows are packed without padding, whatever the stride of the frame.
    uint8_t* out = w + int64_t{y} * 2 * width;
    for (int32_t p = 0; p + 1 < width; p += 2) {
      const uint8_t* p0 = in + p * bpp;
      const uint8_t* p1 = p0 + bpp;
      if (format == 4) {
        // The chroma of a pair comes from the sums of both pixels, hence 512 rather than 256. The
        // floor matters: a red sum of 1 alone gives -38 / 512, which rounds to -1 and a chroma of
        // 127, not 128.
        const int32_t b = p0[0] + p1[0], g = p0[1] + p1[1], r = p0[2] + p1[2];
        out[2 * p] = static_cast<uint8_t>(Y32(p0));
        out[2 * p + 1] = static_cast<uint8_t>(FloorDiv(112 * b - 74 * g - 38 * r, 512) + 128);
        out[2 * p + 2] = static_cast<uint8_t>(Y32(p1));
        out[2 * p + 3] = static_cast<uint8_t>(FloorDiv(112 * r - 94 * g - 18 * b, 512) + 128);
      } else {
        // The 24-bit path rounds and limits the chroma of each pixel first and averages
        // afterwards, so it can differ by one from averaging the colours. 131072 is the offset 128
        // in ten-bit fixed point.
        int32_t u[2], v[2];
        for (int k = 0; k < 2; ++k) {
          const uint8_t* q = k == 0 ? p0 : p1;
          u[k] = Fixed10(512 * q[0] - 173 * q[2] - 339 * q[1] + 131072);
          v[k] = Fixed10(512 * q[2] - 429 * q[1] - 83 * q[0] + 131072);
        }
        out[2 * p] = static_cast<uint8_t>(Y24(p0));
        out[2 * p + 1] = static_cast<uint8_t>((u[0] + u[1]) / 2);
        out[2 * p + 2] = static_cast<uint8_t>(Y24(p1));
        out[2 * p + 3] = static_cast<uint8_t>((v[0] + v[1]) / 2);
      }
    }
    if (width % 2 != 0) {
      const uint8_t* last = in + (width - 1) * bpp;
      out[2 * (width - 1)] = static_cast<uint8_t>(format == 4 ? Y32(last) : Y24(last));
      // The chroma curve maps 128 to itself. This pixel counts in the histogram, but FromWork
      // handles whole pairs only, so its bytes in the frame stay untouched.
      out[2 * (width - 1) + 1] = 128;
    }
  }
}

void FromWork(int32_t format, const uint8_t* w, uint8_t* f, int64_t stride, int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = w + int64_t{y} * 2 * width;
    uint8_t* out = f + y * stride;
    for (int32_t p = 0; p + 1 < width; p += 2) {
      const int32_t u = in[2 * p + 1] - 128, v = in[2 * p + 3] - 128;
      for (int k = 0; k < 2; ++k) {
        const int32_t luma = in[2 * (p + k)];
        if (format == 4) {
          uint8_t* q = out + (p + k) * 4;
          // Undoes the 16 to 235 range with rounding down, so white comes back as 254. Frames of
          // formats 3 and 4 thus change slightly even in mode 0, which still converts both ways.
          const int64_t ty = 9535 * (luma - 16);
          q[0] = static_cast<uint8_t>(Limit(FloorDiv(ty + 16531 * u, 8192)));
          q[1] = static_cast<uint8_t>(Limit(FloorDiv(ty - 3203 * u - 6660 * v, 8192)));
          q[2] = static_cast<uint8_t>(Limit(FloorDiv(ty + 13074 * v, 8192)));
          q[3] = 0;
        } else {
          uint8_t* q = out + (p + k) * 3;
          q[0] = static_cast<uint8_t>(Fixed10(luma * 1024 + 1815 * u));
          q[1] = static_cast<uint8_t>(Fixed10(luma * 1024 - 352 * u - 731 * v));
          q[2] = static_cast<uint8_t>(Fixed10(luma * 1024 + 1436 * v));
        }
      }
    }
  }
}

// Runs one frame in place and returns the trace line expected from the engine, which is empty for
// every format but 2.
std::string ModelApply(Model& m, uint8_t* pixels, int32_t width, int32_t height, int64_t stride) {
  std::vector<uint8_t> buffer;
  Image work{pixels, width, height, stride, m.format == 1};
  if (m.format >= 3) {
    buffer.assign(size_t(2) * width * height, 0);
    ToWork(m.format, pixels, stride, buffer.data(), width, height);
    work = {buffer.data(), width, height, 2 * int64_t{width}, false};
  }
  int32_t luma[256], chroma[256];
  // Takes the new mean if it is within 15 of the old one. Otherwise the old mean stays and the
  // next frame is analysed.
  auto sceneCheck = [&] {
    const int32_t mean = Mean(Histogram(work));
    if (m.mean == -1 || std::abs(m.mean - mean) <= 15)
      m.mean = mean;
    else
      m.analysisDue = 1;
  };
  // The steady path checks the incoming pixels before mapping them, and still uses the old curves
  // if the check fails. The analysing path checks after mapping, so there the mean is that of the
  // enhanced picture.
  if (m.analysisDue == 0 && m.reanalyse == 0) {
    sceneCheck();
    Curves(m, luma, chroma);
    ApplyCurves(m, work, luma, chroma);
  } else {
    // Cleared first, because Levels and the check may both raise it again for the next frame.
    m.analysisDue = 0;
    const std::vector<uint32_t> h = Histogram(work);
    const int32_t mean = Levels(m, h, static_cast<uint32_t>(width * height));
    Gamma(m, h, mean);
    Curves(m, luma, chroma);
    ApplyCurves(m, work, luma, chroma);
    sceneCheck();
  }
  std::string trace;
  if (m.format == 2) {
    char line[128];
    std::snprintf(line, sizeof line, "a=%d, b=%d, gamma=%f, mean=%d\n", m.a, m.b, m.gamma, m.mean);
    trace = line;
  }
  if (m.format >= 3) FromWork(m.format, buffer.data(), pixels, stride, width, height);
  return trace;
}

// ---- the frames ----

// A frame of `format` whose luma sits around `level` with a spread of `spread`, plus a
// pattern that differs from frame to frame; padding and chroma bytes carry their own values.
std::vector<uint8_t> MakeFrame(int32_t format, int32_t width, int32_t height, int64_t stride, int32_t level,
                               int32_t spread, uint32_t seed) {
  std::vector<uint8_t> f(size_t(stride) * height + (format == 1 ? size_t(stride / 2) * height : 0));
  uint32_t x = seed * 2654435761u + 1;
  auto next = [&] {
    x = x * 1664525u + 1013904223u;
    return x >> 8;
  };
  // Padding and chroma get noise too, so that comparing whole buffers shows a stray write in the
  // padding.
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(next());
  const int32_t bpp = format == 1 ? 1 : (format == 2 ? 2 : format);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t p = 0; p < width; ++p) {
      // A sawtooth from -spread to +spread, to which the noise adds up to 4 either way.
      const int32_t wave = (p * 7 + y * 3) % (2 * spread + 1) - spread;
      const int32_t noise = static_cast<int32_t>(next() % 9) - 4;
      const int32_t v = Limit(level + wave + noise);
      uint8_t* px = &f[size_t(y) * stride + size_t(p) * bpp];
      if (format <= 2) {
        px[0] = static_cast<uint8_t>(v);
      } else {
        px[0] = static_cast<uint8_t>(Limit(v - 20 + static_cast<int32_t>(next() % 41)));
        px[1] = static_cast<uint8_t>(v);
        px[2] = static_cast<uint8_t>(Limit(v + 15 - static_cast<int32_t>(next() % 31)));
      }
    }
  }
  return f;
}

// Releases the engine also when a failed ASSERT leaves the test early.
struct EngineDeleter {
  void operator()(AutoEnhanceEngine* e) const { AutoEnhanceDestroy(e); }
};

struct Size {
  int32_t width, height, padding;
};

// (level, spread) per frame: steady stretches that the levels track into, small drifts, a
// widening and a narrowing spread at one mean (the clip points move far while the mean stays),
// and scene changes.
const int32_t kScript[][2] = {
    {100, 90},  {100, 90},  {102, 95},  {104, 98},  {104, 98},  {104, 98},  {104, 98},  {104, 98},
    {104, 98},  {104, 98},  {128, 100}, {128, 100}, {128, 125}, {128, 125}, {128, 125}, {128, 125},
    {128, 125}, {128, 125}, {128, 125}, {128, 125}, {128, 125}, {128, 60},  {128, 60},  {128, 60},
    {128, 60},  {128, 60},  {60, 40},   {60, 40},   {62, 45},   {62, 45},   {62, 45},   {62, 45},
    {180, 70},  {180, 70},  {181, 72},  {181, 72},  {181, 72},  {181, 72},  {140, 10},  {140, 10}};
constexpr int32_t kScriptFrames = sizeof kScript / sizeof kScript[0];

// A failed ASSERT here returns from this function only, so callers must look at HasFatalFailure
// before going on.
void RunScript(int32_t format, int32_t mode, int32_t reanalyse, Size size, int32_t frames) {
  const int32_t bpp = format == 1 ? 1 : (format == 2 ? 2 : format);
  const int64_t stride = int64_t{size.width} * bpp + size.padding;
  std::unique_ptr<AutoEnhanceEngine, EngineDeleter> engine(AutoEnhanceCreate());
  ASSERT_NE(engine, nullptr);
  Model model;
  model.format = format;
  model.mode = mode;
  model.reanalyse = reanalyse;
  ASSERT_EQ(1, AutoEnhanceSetFormat(engine.get(), format));
  ASSERT_EQ(1, AutoEnhanceSetMode(engine.get(), mode));
  ASSERT_EQ(1, AutoEnhanceSetReanalyse(engine.get(), reanalyse));
  bool steadySeen = false;
  for (int32_t n = 0; n < frames; ++n) {
    const auto& s = kScript[n % kScriptFrames];
    // Equal script entries give equal frames, so that the levels can arrive.
    const uint32_t seed = static_cast<uint32_t>(s[0] * 131 + s[1]);
    std::vector<uint8_t> want = MakeFrame(format, size.width, size.height, stride, s[0], s[1], seed);
    std::vector<uint8_t> got = want;
    // Must be read before ModelApply, which changes analysisDue.
    steadySeen |= model.analysisDue == 0 && model.reanalyse == 0;
    const std::string wantTrace = ModelApply(model, want.data(), size.width, size.height, stride);
    DebugCapture capture;
    ASSERT_EQ(
        1, AutoEnhanceApply(engine.get(), got.data(), size.width, size.height, static_cast<int32_t>(stride)));
    const std::string where = "format " + std::to_string(format) + " mode " + std::to_string(mode) +
                              " reanalyse " + std::to_string(reanalyse) + " " + std::to_string(size.width) +
                              "x" + std::to_string(size.height) + " frame " + std::to_string(n);
    // The state is compared before the pixels, so that a failure names the value that went wrong
    // first.
    ASSERT_EQ(engine->a, model.a) << where;
    ASSERT_EQ(engine->b, model.b) << where;
    ASSERT_EQ(engine->gamma, model.gamma) << where;  // bit for bit
    ASSERT_EQ(engine->mean, model.mean) << where;
    ASSERT_EQ(engine->analysisDue, model.analysisDue) << where;
    ASSERT_EQ(capture.Text(), wantTrace) << where;
    ASSERT_TRUE(got == want) << where;
  }
  // Without this, a script that kept analysing would pass while leaving the short path untested.
  if (reanalyse == 0) {
    EXPECT_TRUE(steadySeen) << "the script never reached the steady state";
  }
}

class AutoEnhanceModel : public ::testing::TestWithParam<int32_t> {};

TEST_P(AutoEnhanceModel, FramesMatchTheStepByStepModel) {
  const int32_t format = GetParam();
  const Size small[] = {{37, 9, 3}, {64, 48, 0}, {320, 240, 8}};
  for (int32_t mode = 0; mode <= 2; ++mode)
    for (int32_t reanalyse = 0; reanalyse <= 1; ++reanalyse)
      for (const Size& size : small) {
        RunScript(format, mode, reanalyse, size, kScriptFrames);
        if (HasFatalFailure()) return;
      }
}

TEST_P(AutoEnhanceModel, LargeFramesMatchTheStepByStepModel) {
  const int32_t format = GetParam();
  // Over the size where the packed paths switch to the word table and, for 32-bit frames,
  // fold the curves into the conversion back; odd widths keep a tail of pairs.
  for (int32_t mode = 0; mode <= 2; ++mode)
    for (int32_t reanalyse = 0; reanalyse <= 1; ++reanalyse) {
      // 22 script frames run through the whole widened-spread stretch and end on the first
      // narrowed one.
      RunScript(format, mode, reanalyse, {642, 410, 4}, 22);
      if (mode == 2) RunScript(format, mode, reanalyse, {643, 409, 0}, 4);
      if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, AutoEnhanceModel, ::testing::Values(1, 2, 3, 4));

// Mode changes between frames, including back to 0, which starts the levels afresh.
TEST(AutoEnhanceModelModes, ModeChangesBetweenFramesMatchTheModel) {
  for (int32_t format = 1; format <= 4; ++format) {
    const int32_t bpp = format == 1 ? 1 : (format == 2 ? 2 : format);
    const int32_t w = 96, h = 40;
    const int64_t stride = w * bpp;
    std::unique_ptr<AutoEnhanceEngine, EngineDeleter> engine(AutoEnhanceCreate());
    Model model;
    model.format = format;
    AutoEnhanceSetFormat(engine.get(), format);
    AutoEnhanceSetReanalyse(engine.get(), 0);
    model.reanalyse = 0;
    const int32_t modes[] = {2, 2, 1, 1, 0, 2, 2, 2, 0, 0, 1, 2};
    for (int32_t n = 0; n < 12; ++n) {
      ASSERT_EQ(1, AutoEnhanceSetMode(engine.get(), modes[n]));
      model.mode = modes[n];
      // The engine resets itself on mode 0, so the model is reset by hand. a, b and gamma may keep
      // old values, since an analysis with a mean of -1 sets all three again.
      if (modes[n] == 0) {
        model.mean = -1;
        model.analysisDue = 1;
      }
      // One seed and a level rising by 1 from 90 to 101 keep the scene steady, so the mode changes
      // are what is tested.
      std::vector<uint8_t> want = MakeFrame(format, w, h, stride, 90 + n, 80, 3);
      std::vector<uint8_t> got = want;
      ModelApply(model, want.data(), w, h, stride);
      ASSERT_EQ(1, AutoEnhanceApply(engine.get(), got.data(), w, h, static_cast<int32_t>(stride)));
      ASSERT_EQ(engine->a, model.a) << format << " frame " << n;
      ASSERT_EQ(engine->b, model.b) << format << " frame " << n;
      ASSERT_EQ(engine->gamma, model.gamma) << format << " frame " << n;
      ASSERT_EQ(engine->mean, model.mean) << format << " frame " << n;
      ASSERT_EQ(engine->analysisDue, model.analysisDue) << format << " frame " << n;
      ASSERT_TRUE(got == want) << format << " frame " << n;
    }
  }
}

}  // namespace

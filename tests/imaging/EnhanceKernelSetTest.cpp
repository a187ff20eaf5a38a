// Every enhancement kernel set this processor can run, reached as an engine reaches it (the
// CPU features masked down), against the scalar reference: each row at every tail width, the
// chroma stretch against the curve it replaces, and whole engines giving the same frames and
// state whichever set they picked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/AutoEnhance.h"
#include "imaging/EnhanceAnalysis.h"
#include "imaging/EnhanceConversions.h"
#include "imaging/EnhanceKernels.h"
#include "platform/CpuFeatures.h"

namespace {

const uint32_t kMasks[] = {~0u, ~uint32_t{kCpuAvx2}, ~uint32_t{kCpuAvx2 | kCpuSse2}};

std::vector<const EnhanceKernelSet*> Sets() {
  std::vector<const EnhanceKernelSet*> sets;
  for (uint32_t mask : kMasks) {
    ScopedCpuFeatureMask scoped(mask);
    const EnhanceKernelSet* set = EnhanceKernelsFor(CurrentCpuFeatures());
    if (sets.empty() || sets.back() != set) sets.push_back(set);
  }
  return sets;
}

// Bytes that visit every value of each channel, with runs of the extremes.
std::vector<uint8_t> Mixed(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    v[i] = i < 2048 ? static_cast<uint8_t>(i * 31 + i / 256) : static_cast<uint8_t>(x >> 24);
  }
  for (size_t i = 0; i < 64 && i < n; ++i) v[i] = (i / 8) % 2 ? 255 : 0;
  return v;
}

// The lumas of a 4:2:2 row, counted.
std::vector<uint32_t> LumaHistogramOf(const std::vector<uint8_t>& yuyv) {
  std::vector<uint32_t> h(256, 0);
  for (size_t i = 0; i < yuyv.size(); i += 2) ++h[yuyv[i]];
  return h;
}

struct Curves {
  EnhanceCurve luma, chroma;
  std::vector<uint16_t> pairCurve;
  ChromaStretch stretch{};
  explicit Curves(int32_t a, int32_t b, double gamma) : pairCurve(kPairCurveWords) {
    AutoEnhanceEngine engine;
    engine.a = a;
    engine.b = b;
    engine.gamma = gamma;
    BuildEnhanceCurves(engine, luma, chroma);
    BuildPairCurve(luma, chroma, pairCurve.data());
    EXPECT_TRUE(ChromaStretchFor(chroma, EnhanceWindow(engine), &stretch));
  }
};

// Rows that end where their buffers end, so an access past them is caught under the
// sanitizers; widths 1..40 cover every tail of the widest block (8 pairs) several times over.
TEST(EnhanceKernelSets, EveryRowMatchesTheReferenceAtEveryTailWidth) {
  const Curves curves(200, -20, 0.8);
  std::vector<int32_t> widths;
  for (int32_t w = 1; w <= 40; ++w) widths.push_back(w);
  widths.push_back(2 * 641 + 1);
  for (const EnhanceKernelSet* set : Sets()) {
    for (int32_t w : widths) {
      const int32_t pairs = w / 2;
      const std::vector<uint8_t> bgrx = Mixed(size_t(w) * 4, 11 + w);
      std::vector<uint8_t> got(size_t(pairs) * 4), want(got.size());
      ConvertBgrx32ToYuyv(*set, bgrx.data(), w * 4, got.data(), pairs * 4, w, 1);
      ConvertRowBgrx32ToYuyvScalar(bgrx.data(), want.data(), pairs);
      EXPECT_EQ(got, want) << set->name << " to 4:2:2, width " << w;

      if (pairs >= set->blockPairs) {
        const int32_t whole = pairs - pairs % set->blockPairs;
        uint32_t counts[kLumaParts][256] = {}, reference[kLumaParts][256] = {};
        std::vector<uint8_t> counted(size_t(whole) * 4);
        set->bgrxToYuyvCounted(bgrx.data(), counted.data(), whole, counts);
        ConvertRowBgrx32ToYuyvCountedScalar(bgrx.data(), want.data(), whole, reference);
        EXPECT_TRUE(std::equal(counted.begin(), counted.end(), want.begin()))
            << set->name << " counted, width " << w;
        for (int v = 0; v < 256; ++v) {
          uint32_t a = 0, b = 0;
          for (int p = 0; p < kLumaParts; ++p) {
            a += counts[p][v];
            b += reference[p][v];
          }
          ASSERT_EQ(a, b) << set->name << " count of luma " << v << ", width " << w;
        }
      }

      const std::vector<uint8_t> yuyv = Mixed(size_t(pairs) * 4, 5 + w);
      std::vector<uint8_t> rgb(size_t(w) * 4, 0xA5), rgbWant(rgb.size(), 0xA5);
      ConvertYuyvToBgrx32(*set, yuyv.data(), pairs * 4, rgb.data(), w * 4, w, 1);
      ConvertRowYuyvToBgrx32Scalar(yuyv.data(), rgbWant.data(), pairs);
      EXPECT_EQ(rgb, rgbWant) << set->name << " to BGRX, width " << w;

      // Through the curves: the same as mapping every byte first, then converting.
      std::vector<uint8_t> mapped = yuyv;
      for (size_t i = 0; i < mapped.size(); ++i)
        mapped[i] = i % 2 ? curves.chroma[mapped[i]] : curves.luma[mapped[i]];
      ConvertRowYuyvToBgrx32Scalar(mapped.data(), rgbWant.data(), pairs);
      ConvertYuyvToBgrx32Curved(*set, yuyv.data(), pairs * 4, rgb.data(), w * 4, w, 1,
                                curves.pairCurve.data());
      EXPECT_EQ(rgb, rgbWant) << set->name << " curved, width " << w;
      std::fill(rgb.begin(), rgb.end(), 0xA5);
      LumaLookup lookup;
      BuildLumaLookup(curves.luma, LumaHistogramOf(yuyv).data(), &lookup);
      ConvertYuyvToBgrx32Stretched(*set, yuyv.data(), pairs * 4, rgb.data(), w * 4, w, 1, lookup,
                                   curves.stretch);
      EXPECT_EQ(rgb, rgbWant) << set->name << " stretched, width " << w;
    }
  }
}

// The stretched rows over every (Y, U, V) on a grid, for windows across the range an analysis
// gives and beyond.
TEST(EnhanceKernelSets, StretchedRowsMatchTheCurvesForEveryWindow) {
  std::vector<uint8_t> yuyv;
  for (int u = 0; u < 256; u += 5)
    for (int v = 0; v < 256; v += 5)
      for (int y = 0; y < 256; y += 17)
        yuyv.insert(yuyv.end(), {uint8_t(y), uint8_t(u), uint8_t(255 - y), uint8_t(v)});
  const int32_t pairs = static_cast<int32_t>(yuyv.size() / 4);
  for (int32_t a : {170, 171, 200, 229, 255, 256, 285, 400}) {
    const Curves curves(a, -30 + a % 31, 0.65 + (a % 7) * 0.05);
    std::vector<uint8_t> mapped = yuyv;
    for (size_t i = 0; i < mapped.size(); ++i)
      mapped[i] = i % 2 ? curves.chroma[mapped[i]] : curves.luma[mapped[i]];
    std::vector<uint8_t> want(size_t(pairs) * 8);
    ConvertRowYuyvToBgrx32Scalar(mapped.data(), want.data(), pairs);
    LumaLookup lookup;
    BuildLumaLookup(curves.luma, LumaHistogramOf(yuyv).data(), &lookup);
    for (const EnhanceKernelSet* set : Sets()) {
      std::vector<uint8_t> got(want.size());
      ConvertYuyvToBgrx32Stretched(*set, yuyv.data(), pairs * 4, got.data(), pairs * 8, 2 * pairs, 1, lookup,
                                   curves.stretch);
      EXPECT_EQ(got, want) << set->name << " window " << a;
    }
  }
}

// Lumas that stay inside a few nibbles are looked up in those tables only, and give the curve's
// values there; an empty histogram keeps every table.
TEST(EnhanceKernelSets, TheLumaLookupCoversTheLumasTheFrameHolds) {
  const Curves curves(210, -12, 0.9);
  struct Case {
    const char* name;
    int lowest, highest;
    int firstNibble, lastNibble;
  };
  const Case cases[] = {{"one nibble", 70, 75, 4, 4},
                        {"across nibbles", 47, 129, 2, 8},
                        {"all", 0, 255, 0, 15},
                        {"empty", -1, -1, 0, 15}};
  for (const Case& c : cases) {
    std::vector<uint32_t> histogram(256, 0);
    if (c.lowest >= 0)
      for (int v = c.lowest; v <= c.highest; v += 3) histogram[v] = 1;
    if (c.highest >= 0) histogram[c.highest] = 1;
    LumaLookup lookup;
    BuildLumaLookup(curves.luma, histogram.data(), &lookup);
    EXPECT_EQ(lookup.firstNibble, c.firstNibble) << c.name;
    EXPECT_EQ(lookup.lastNibble, c.lastNibble) << c.name;
    // A row of exactly those lumas through every set.
    std::vector<uint8_t> yuyv;
    for (int v = std::max(c.lowest, 0); v <= (c.highest >= 0 ? c.highest : 255); ++v)
      yuyv.insert(yuyv.end(), {uint8_t(v), uint8_t(128 + v % 7), uint8_t(v), uint8_t(120)});
    while (yuyv.size() % 64 != 0) yuyv.insert(yuyv.end(), yuyv.begin(), yuyv.begin() + 4);
    const int32_t pairs = static_cast<int32_t>(yuyv.size() / 4);
    std::vector<uint8_t> mapped = yuyv;
    for (size_t i = 0; i < mapped.size(); ++i)
      mapped[i] = i % 2 ? curves.chroma[mapped[i]] : curves.luma[mapped[i]];
    std::vector<uint8_t> want(size_t(pairs) * 8);
    ConvertRowYuyvToBgrx32Scalar(mapped.data(), want.data(), pairs);
    for (const EnhanceKernelSet* set : Sets()) {
      std::vector<uint8_t> got(want.size());
      ConvertYuyvToBgrx32Stretched(*set, yuyv.data(), pairs * 4, got.data(), pairs * 8, 2 * pairs, 1, lookup,
                                   curves.stretch);
      EXPECT_EQ(got, want) << set->name << " " << c.name;
    }
  }
}

TEST(EnhanceKernelSets, ChromaStretchIsExactOrRefused) {
  AutoEnhanceEngine engine;
  for (int32_t window = 2; window <= 1024; ++window) {
    engine.a = window;
    engine.b = 0;
    EnhanceCurve luma, chroma;
    BuildEnhanceCurves(engine, luma, chroma);
    ASSERT_EQ(EnhanceWindow(engine), window);
    ChromaStretch stretch{};
    ASSERT_TRUE(ChromaStretchFor(chroma, window, &stretch)) << window;
    for (int c = 0; c < 256; ++c) ASSERT_EQ(StretchChroma(stretch, uint8_t(c)), chroma[c]) << window;
    chroma[200] ^= 1;  // not the curve of this window: refused, the stretch left as it was
    const ChromaStretch kept = stretch;
    EXPECT_FALSE(ChromaStretchFor(chroma, window, &stretch)) << window;
    EXPECT_EQ(stretch.multiplier, kept.multiplier);
  }
  EnhanceCurve identity;
  for (int c = 0; c < 256; ++c) identity[c] = uint8_t(c);
  ChromaStretch stretch{};
  for (int32_t window : {-5, 0, 1}) EXPECT_FALSE(ChromaStretchFor(identity, window, &stretch)) << window;
}

// Whole frames through engines built under each mask: the same bytes and the same state, frame
// after frame, for sizes with and without the word tables and with odd widths.
TEST(EnhanceKernelSets, EnginesGiveTheSameFramesWhicheverSetTheyPicked) {
  struct Size {
    int32_t w, h;
  };
  for (const Size size : {Size{37, 9}, Size{640, 410}, Size{643, 409}}) {
    for (int32_t format : {3, 4}) {
      for (int32_t mode : {1, 2}) {
        const int32_t bpp = format == 4 ? 4 : 3;
        const int32_t stride = size.w * bpp + 8;
        std::vector<uint8_t> first = Mixed(size_t(stride) * size.h, 3);
        for (size_t i = 0; i < first.size(); ++i) first[i] = uint8_t(40 + first[i] / 3);  // a dim scene
        std::vector<std::vector<uint8_t>> frames;
        std::vector<AutoEnhanceEngine> states;
        for (uint32_t mask : kMasks) {
          std::unique_ptr<AutoEnhanceEngine, void (*)(AutoEnhanceEngine*)> engine(nullptr,
                                                                                  AutoEnhanceDestroy);
          {
            ScopedCpuFeatureMask scoped(mask);
            engine.reset(AutoEnhanceCreate());
          }
          ASSERT_NE(engine, nullptr);
          EXPECT_EQ(engine->kernels, EnhanceKernelsFor(CpuFeatureSet{ProbeCpuFeatures().bits & mask}));
          AutoEnhanceSetFormat(engine.get(), format);
          AutoEnhanceSetMode(engine.get(), mode);
          std::vector<uint8_t> frame = first;
          for (int n = 0; n < 3; ++n) {
            for (size_t i = n; i < frame.size(); i += 97)
              frame[i] = uint8_t(frame[i] + 9);  // a little motion
            ASSERT_EQ(1, AutoEnhanceApply(engine.get(), frame.data(), size.w, size.h, stride));
          }
          frames.push_back(frame);
          states.push_back(*engine);
        }
        for (size_t k = 1; k < frames.size(); ++k) {
          const std::string what = std::to_string(size.w) + "x" + std::to_string(size.h) + " format " +
                                   std::to_string(format) + " mode " + std::to_string(mode) + " mask " +
                                   std::to_string(k);
          EXPECT_TRUE(frames[k] == frames[0]) << what;
          EXPECT_EQ(states[k].a, states[0].a) << what;
          EXPECT_EQ(states[k].b, states[0].b) << what;
          EXPECT_EQ(states[k].gamma, states[0].gamma) << what;
          EXPECT_EQ(states[k].mean, states[0].mean) << what;
          EXPECT_EQ(states[k].analysisDue, states[0].analysisDue) << what;
        }
      }
    }
  }
}

}  // namespace

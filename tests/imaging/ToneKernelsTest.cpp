// Every level of every row family against the table, and the planar and copy members.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/ToneEngine.h"
#include "imaging/ToneKernels.h"

namespace {

// Checks the row functions and ToneConvert below the engine, with the level passed explicitly.
// Each setting is prepared twice, as a lookup table and as SIMD parameters, and For picks the form
// that the level reads; passing the other form would make a kernel read the wrong structure. The
// row tests compare every SIMD level with the table over gains, offsets and row lengths. The
// ToneConvert tests then cover whole images: strides, chroma, copied formats and the state of the
// floating-point registers.
struct Prepared {
  ToneTable table;
  ToneSimdParams simd;
  const void* For(SimdLevel level) const {
    return level == kSimdNone ? static_cast<const void*>(&table) : &simd;
  }
};

// Both forms come from the same gain, offset and format, so any difference in output lies in the
// kernels or in how the parameters were derived. The format matters to both, because the pivot
// depends on it.
Prepared Prepare(int32_t gain, int32_t offset, uint32_t format) {
  Prepared p{};
  BuildToneTable(&p.table, offset, gain, format);
  SetToneSimdParams(&p.simd, gain, ToneCombinedOffset(offset, gain, format));
  return p;
}

// Level 0 is left out because it is the reference; the list is empty where the processor offers no
// SIMD level.
std::vector<SimdLevel> FastLevels() {
  std::vector<SimdLevel> levels;
  for (int l = 1; l <= ProbeSimdLevel(); ++l) levels.push_back(static_cast<SimdLevel>(l));
  return levels;
}

// Sample bytes that visit every value and every 16-bit channel value within 263 units.
std::vector<uint8_t> Pattern(size_t bytes, uint32_t seed = 0) {
  std::vector<uint8_t> v(bytes);
  // 7 is odd, so any 256 bytes with the same i >> 8 hold every value once; the second term shifts
  // the sequence after each 256 so that it doesn't simply repeat.
  for (size_t i = 0; i < bytes; ++i) v[i] = static_cast<uint8_t>(i * 7 + (i >> 8) * 13 + seed);
  return v;
}

// A unit is one byte or one two-byte pixel, and counts and block sizes are in units: a 16-byte
// SSE2 block is 16 units of the byte family but 8 of a two-byte family.
struct Family {
  const char* name;
  void (*rows)(const void*, const uint8_t*, int32_t, uint8_t*, int32_t, int32_t, int32_t, SimdLevel);
  int32_t unitBytes;
  uint32_t format;  // a format code whose table this family reads
  int32_t mmxBlock, sse2Block;
};

// The byte rows appear twice because formats 1 and 10 differ in pivot, 16 against 128, and so in
// table and combined offset.
const Family kFamilies[] = {
    {"byte/luma pivot", ToneRowsByte, 1, 1, 8, 16},
    {"byte", ToneRowsByte, 1, 10, 8, 16},
    {"luma even", ToneRowsLumaEven, 2, 2, 4, 8},
    {"luma odd", ToneRowsLumaOdd, 2, 5, 4, 8},
    {"565", ToneRows565, 2, 12, 4, 8},
    {"555", ToneRows555, 2, 13, 4, 8},
};

// Runs one row of `count` units at `level` into a buffer that ends where the row ends, so an
// access past it is caught under the sanitizers.
std::vector<uint8_t> RunRow(const Family& f, const Prepared& p, SimdLevel level,
                            const std::vector<uint8_t>& src, int32_t count) {
  std::vector<uint8_t> in(src.begin(), src.begin() + count * f.unitBytes);
  // The fill makes a skipped byte visible: it stays 0xA5 at one level while the other level writes
  // the mapped value.
  std::vector<uint8_t> out(in.size(), 0xA5);
  // With a single row the strides are never needed to reach another one, so 0 will do.
  f.rows(p.For(level), in.data(), 0, out.data(), 0, count, 1, level);
#if KVX_TONE_X86
  if (level == kSimdMmx) ToneMmxEmpty();  // the drivers leave that to ToneConvert
#endif
  return out;
}

// The whole parameter range, one band of gains per case so that the bands run in parallel.
class ToneLevelSweep : public ::testing::TestWithParam<int32_t> {};

TEST_P(ToneLevelSweep, EveryLevelMatchesTheTableForEveryGainAndOffset) {
  const std::vector<SimdLevel> levels = FastLevels();
  if (levels.empty()) GTEST_SKIP() << "no SIMD level on this processor";
  const int32_t count = 263;  // long and odd: whole blocks and a tail at both levels
  // Two bytes per unit are enough for the widest family; the byte families read only the first
  // 263.
  const std::vector<uint8_t> src = Pattern(count * 2);
  // Eight bands of 33 gains cover 0 to 263 and the loop stops at 256, so band 7 runs from 231 to
  // 256. Changing the band width or the number of bands must still leave gain 256 covered.
  const int32_t firstGain = GetParam() * 33;
  for (int32_t gain = firstGain; gain < firstGain + 33 && gain <= 256; ++gain) {
    for (int32_t offset = -128; offset <= 127; ++offset) {
      for (const Family& f : kFamilies) {
        const Prepared p = Prepare(gain, offset, f.format);
        const std::vector<uint8_t> want = RunRow(f, p, kSimdNone, src, count);
        for (SimdLevel level : levels) {
          if (RunRow(f, p, level, src, count) != want) {
            // FAIL returns from the test, so one wrong kernel reports its first bad setting and
            // not thousands of them.
            FAIL() << f.name << " level " << level << " gain " << gain << " offset " << offset;
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(GainBands, ToneLevelSweep, ::testing::Range(0, 8));

TEST(ToneRows, TailsGiveTheSameBytesAsBlocks) {
  const std::vector<SimdLevel> levels = FastLevels();
  if (levels.empty()) GTEST_SKIP() << "no SIMD level on this processor";
  // The pairs reach the corners of the range: 64 and 0 change nothing, gain 0 with offset -128
  // turns every sample to 0, and 256 is the steepest gain of the sweep.
  const int32_t settings[][2] = {{64, 0},   {0, -128}, {256, 127}, {126, -125},
                                 {32, 125}, {100, 3},  {200, -77}, {255, -1}};
  for (const Family& f : kFamilies) {
    for (SimdLevel level : levels) {
      const int32_t b = level == kSimdMmx ? f.mmxBlock : f.sse2Block;
      // Lengths around the block size separate the paths. With b = 8 they are 1 and 7 (tail only),
      // 8 (one block, no tail), 9 and 19 (blocks and a tail), then a long odd row.
      for (int32_t count : {1, b - 1, b, b + 1, 2 * b + 3, 1001}) {
        const std::vector<uint8_t> src = Pattern(static_cast<size_t>(count) * 2, 91);
        for (const auto& s : settings) {
          const Prepared p = Prepare(s[0], s[1], f.format);
          EXPECT_EQ(RunRow(f, p, level, src, count), RunRow(f, p, kSimdNone, src, count))
              << f.name << " level " << level << " count " << count << " gain " << s[0];
        }
      }
    }
  }
}

TEST(ToneRows, LevelOutsideTheRangeDoesNothing) {
  const Prepared p = Prepare(128, 10, 10);
  std::vector<uint8_t> src = Pattern(64), dst(64, 0x11);
  // Level 3 lies past the last level, so no row function may be chosen and the fill of 0x11 must
  // survive.
  ToneRowsByte(p.For(kSimdNone), src.data(), 64, dst.data(), 64, 64, 1, static_cast<SimdLevel>(3));
  EXPECT_EQ(dst, std::vector<uint8_t>(64, 0x11));
}

TEST(ToneRows, OneLumaOddPixelCopiesChromaAndMapsLuma) {
  for (int l = 0; l <= ProbeSimdLevel(); ++l) {
    const SimdLevel level = static_cast<SimdLevel>(l);
    // At gain 64 the pivot cancels out and only the offset acts: luma 100 becomes 150, while the
    // chroma byte before it stays 77. A single pixel is shorter than a block, so the SIMD levels
    // go through their tail code.
    const Prepared p = Prepare(64, 50, 5);
    const uint8_t src[2] = {77, 100};
    uint8_t dst[2] = {0, 0};
    ToneRowsLumaOdd(p.For(level), src, 2, dst, 2, 1, 1, level);
#if KVX_TONE_X86
    // MMX shares its registers with the x87 unit, so they are released before any later
    // floating-point code.
    if (level == kSimdMmx) ToneMmxEmpty();
#endif
    EXPECT_EQ(dst[0], 77) << "level " << l;
    EXPECT_EQ(dst[1], 150) << "level " << l;
  }
}

// Whole images of every code at each level, with strides larger than the rows: bytes beyond
// each row must stay as they were, except where a member copies whole strides.
TEST(ToneConvert, WholeImagesWithPaddedStridesAgreeAtEveryLevel) {
  // The strides, 157 and 153 bytes, hold 37 pixels of the widest format, four bytes each, with
  // padding left over. The buffers below have twice the rows to leave room for chroma.
  const int32_t width = 37, rows = 6, srcStride = 37 * 4 + 9, dstStride = 37 * 4 + 5;
  const size_t srcBytes = static_cast<size_t>(srcStride) * rows * 2;
  const size_t dstBytes = static_cast<size_t>(dstStride) * rows * 2;
  const std::vector<uint8_t> src = Pattern(srcBytes, 5);
  // Codes 0 and 15 are included as unlisted ones, which are copied and not mapped.
  for (uint32_t format = 0; format <= 15; ++format) {
    for (const auto& s : {std::pair{90, -20}, std::pair{40, 100}}) {
      const Prepared p = Prepare(s.first, s.second, format);
      std::vector<uint8_t> want(dstBytes, 0xEE);
      ToneConvert(p.For(kSimdNone), src.data(), srcStride, want.data(), dstStride, width, rows, format,
                  kSimdNone);
      for (int l = 1; l <= ProbeSimdLevel(); ++l) {
        std::vector<uint8_t> got(dstBytes, 0xEE);
        ToneConvert(p.For(static_cast<SimdLevel>(l)), src.data(), srcStride, got.data(), dstStride, width,
                    rows, format, static_cast<SimdLevel>(l));
        EXPECT_EQ(got, want) << "format " << format << " level " << l;
      }
    }
  }
}

TEST(ToneConvert, StridedPlanarMapsOnlyLumaWidthAndCopiesChromaRows) {
  const int32_t width = 20, rows = 4, srcStride = 32, dstStride = 28;
  const std::vector<uint8_t> src = Pattern(srcStride * rows * 2, 3);
  std::vector<uint8_t> dst(dstStride * rows * 2, 0xEE);
  const Prepared p = Prepare(64, 10, 1);
  ToneConvert(p.For(kSimdNone), src.data(), srcStride, dst.data(), dstStride, width, rows, 1, kSimdNone);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < dstStride; ++x) {
      const uint8_t got = dst[y * dstStride + x];
      // Luma is mapped for 20 bytes of each row; bytes 20 to 27 are padding and keep the fill.
      if (x < width)
        EXPECT_EQ(got, p.table.bytes[src[y * srcStride + x]]);
      else
        EXPECT_EQ(got, 0xEE) << "padding of luma row " << y;
    }
  }
  // Chroma: rows rows of min(32, 28) / 2 = 14 bytes, at 16 and 14 bytes apart.
  const uint8_t* chromaSrc = src.data() + srcStride * rows;
  const uint8_t* chromaDst = dst.data() + dstStride * rows;
  for (int y = 0; y < rows; ++y) {
    EXPECT_EQ(0, std::memcmp(chromaSrc + y * 16, chromaDst + y * 14, 14)) << "chroma row " << y;
  }
  // Four chroma rows of 14 bytes end at byte 56, and the next byte must be untouched.
  EXPECT_EQ(chromaDst[rows * 14], 0xEE);

  // Width 0 maps nothing but still copies the chroma rows.
  std::vector<uint8_t> empty(dst.size(), 0xEE);
  ToneConvert(p.For(kSimdNone), src.data(), srcStride, empty.data(), dstStride, 0, rows, 1, kSimdNone);
  EXPECT_EQ(empty[0], 0xEE);
  EXPECT_EQ(0, std::memcmp(chromaSrc, empty.data() + dstStride * rows, 14));
}

TEST(ToneConvert, ContiguousPlanarIgnoresStrides) {
  const int32_t width = 10, rows = 4;
  const std::vector<uint8_t> src = Pattern(width * rows * 3 / 2, 8);
  for (uint32_t format : {7u, 8u}) {
    std::vector<uint8_t> dst(src.size() + 8, 0xEE);
    const Prepared p = Prepare(128, -30, format);
    // Formats 7 and 8 are packed at the width, so the strides of 999 and 555 must be ignored;
    // using them would run far outside these 60 and 68 byte buffers.
    ToneConvert(p.For(kSimdNone), src.data(), 999, dst.data(), 555, width, rows, format, kSimdNone);
    for (int i = 0; i < width * rows; ++i) EXPECT_EQ(dst[i], p.table.bytes[src[i]]);
    // Chroma follows directly after width * rows = 40 luma bytes and is copied as it is, 20 bytes.
    EXPECT_EQ(0, std::memcmp(src.data() + width * rows, dst.data() + width * rows, width * rows / 2));
    EXPECT_EQ(dst[src.size()], 0xEE);
  }
}

TEST(ToneConvert, UnlistedCodesCopyWholeStrides) {
  const int32_t rows = 3;
  const std::vector<uint8_t> src = Pattern(640 * rows, 1);
  for (uint32_t format : {0u, 15u, 1000u}) {
    std::vector<uint8_t> dst(600 * rows, 0xEE);
    // The copy reads neither parameters nor width, hence the null and the 0; each row takes the
    // smaller stride, 600 bytes.
    ToneConvert(nullptr, src.data(), 640, dst.data(), 600, 0, rows, format, kSimdNone);
    for (int y = 0; y < rows; ++y) EXPECT_EQ(0, std::memcmp(src.data() + 640 * y, dst.data() + 600 * y, 600));
  }
}

TEST(ToneConvert, NoRowsWritesNothing) {
  const std::vector<uint8_t> src = Pattern(256);
  std::vector<uint8_t> dst(256, 0xEE);
  const Prepared p = Prepare(128, 5, 1);
  // One code for each path: strided planar, contiguous planar, mapped pixels and plain copy.
  for (uint32_t format : {1u, 7u, 10u, 15u})
    ToneConvert(p.For(kSimdNone), src.data(), 16, dst.data(), 16, 8, 0, format, kSimdNone);
  EXPECT_EQ(dst, std::vector<uint8_t>(256, 0xEE));
}

TEST(ToneConvert, Code13NeverSetsBit15AndCode10MapsTheFourthByte) {
  for (int l = 0; l <= ProbeSimdLevel(); ++l) {
    const SimdLevel level = static_cast<SimdLevel>(l);
    // Every source word has bit 15 set, so a kernel that passed the bit through would fail even at
    // neutral settings.
    std::vector<uint8_t> src(2 * 40, 0xFF), dst(2 * 40, 0);
    const Prepared p13 = Prepare(64, 0, 13);
    ToneConvert(p13.For(level), src.data(), 80, dst.data(), 80, 40, 1, 13, level);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(dst[2 * i + 1] & 0x80, 0) << "level " << l;

    // Nine pixels make 36 bytes, so both block sizes leave a tail of 4. All four bytes of a pixel
    // go from 100 to 120, the fourth like the others.
    std::vector<uint8_t> pixels(4 * 9, 100), out(4 * 9, 0);
    const Prepared p10 = Prepare(64, 20, 10);
    ToneConvert(p10.For(level), pixels.data(), 36, out.data(), 36, 9, 1, 10, level);
    EXPECT_EQ(out, std::vector<uint8_t>(4 * 9, 120)) << "level " << l;
  }
}

}  // namespace

namespace {

// After level 1 the x87 registers must be free again for floating-point code that uses them.
TEST(ToneConvert, LevelOneHandsTheFloatingPointRegistersBack) {
  if (ProbeSimdLevel() < kSimdMmx) GTEST_SKIP() << "no MMX on this processor";
  const Prepared p = Prepare(100, 7, 10);
  std::vector<uint8_t> src = Pattern(256), dst(256);
  ToneConvert(p.For(kSimdMmx), src.data(), 256, dst.data(), 256, 64, 1, 10, kSimdMmx);
  // volatile keeps the arithmetic at run time, where long double uses the x87 unit on x86. If the
  // registers were still marked as taken by MMX, the loads would give NaN and not 4.5.
  volatile long double x = 1.5L;
  const long double doubled = x * 2 + x;
  EXPECT_EQ(doubled, 4.5L);
}

}  // namespace

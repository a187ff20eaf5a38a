// The terminal's status line fits the terminal: whatever its width, the line stays shorter,
// keeps what matters most (the rate delivered, the state), and never splits a character.
#include <gtest/gtest.h>

#include "tools/kvxcam/StatusText.h"

namespace {

// Baseline for the tests, which then change just the fields they are about; the position and
// duration keep the struct's defaults, for which the line ends in a plain "playing" without times.
SessionStatus Playing(const std::string& label) {
  SessionStatus s;
  s.state = PlayState::kPlaying;
  s.sourceLabel = label;
  s.width = 640;
  s.height = 480;
  s.sourceRate = 30.0;
  s.deliveredFps = 29.8;
  s.clients = 1;
  return s;
}

// Walks the bytes, counting the continuation bytes the last lead byte still owes. A line cut after
// the first byte of a two-byte "é" ends with one owed and fails.
bool ValidUtf8(const std::string& text) {
  size_t pending = 0;
  for (unsigned char c : text) {
    if (pending > 0) {
      if ((c & 0xC0) != 0x80) return false;
      --pending;
    } else if (c >= 0xF0) {
      pending = 3;
    } else if (c >= 0xE0) {
      pending = 2;
    } else if (c >= 0xC0) {
      pending = 1;
    } else if (c >= 0x80) {
      // A continuation byte with no lead byte before it, as when a cut drops the start of a
      // character.
      return false;
    }
  }
  return pending == 0;
}

TEST(StatusTextTest, AWideTerminalGetsTheWholeLine) {
  EXPECT_EQ(
      StatusLineText(Playing("Test pattern camera (nimbrel:test-pattern)"), 200),
      "Test pattern camera (nimbrel:test-pattern) | 640x480, source 30 fps | 29.8 fps delivered | 1 client | "
      "playing");
  SessionStatus clip = Playing("clip.mp4");
  clip.state = PlayState::kPaused;
  // 1250 ms must read 1.2 and not 1.3, and 8000 ms must read 8.0.
  clip.positionMs = 1250;
  clip.durationMs = 8000;
  EXPECT_EQ(StatusLineText(clip, 120),
            "clip.mp4 | 640x480, source 30 fps | 29.8 fps delivered | 1 client | paused 1.2/8.0 s");
}

struct WidthCase {
  std::string label;
  bool timed;  // a clip of an hour, a minute in
  size_t columns;
  // Substrings that must survive the shortening; an empty list leaves just the width and UTF-8
  // checks.
  std::vector<std::string> kept;
};

class StatusWidthTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(StatusWidthTest, FitsKeepingTheRateAndTheState) {
  SessionStatus s = Playing(GetParam().label);
  if (GetParam().timed) {
    s.positionMs = 61000;
    s.durationMs = 3600000;
  }
  const std::string line = StatusLineText(s, GetParam().columns);
  // Strictly less, so the last column stays free. At width 0 the bound becomes 1, which an empty
  // line alone meets.
  EXPECT_LT(TextColumns(line), std::max<size_t>(GetParam().columns, 1)) << line;
  EXPECT_TRUE(ValidUtf8(line)) << line;
  for (const std::string& part : GetParam().kept)
    EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
}

// As the width shrinks, the label first loses its parenthesised part (80), then is cut with an
// ellipsis (70), and at 50 the state moves to the front. The accented label has two-byte
// characters, so cutting or measuring by bytes would show.
INSTANTIATE_TEST_SUITE_P(
    Widths, StatusWidthTest,
    ::testing::Values(
        WidthCase{"Test pattern camera (nimbrel:test-pattern)",
                  false,
                  80,
                  {"Test pattern camera |", "29.8", "playing"}},
        WidthCase{
            "Test pattern camera (nimbrel:test-pattern)", false, 70, {"Test pattern\u2026", "| playing"}},
        WidthCase{"a very long name of a holiday clip from the summer of 2019.mp4",
                  true,
                  80,
                  {"a very lon", "\u2026 |", "1 client | playing 1:01/1:00:00"}},
        WidthCase{"caf\u00e9 cr\u00e8me br\u00fbl\u00e9e \u00e0 la fran\u00e7aise, \u00e9t\u00e9 2019.mp4",
                  true,
                  75,
                  {"caf\u00e9", "playing"}},
        WidthCase{"Test pattern camera (nimbrel:test-pattern)",
                  false,
                  50,
                  {"playing | 640x480 30 fps | 29.8 delivered"}},
        WidthCase{"", false, 20, {"playing | 640x480"}}, WidthCase{"x", false, 0, {}}));

}  // namespace

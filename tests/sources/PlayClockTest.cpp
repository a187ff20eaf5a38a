// The play clock of the file sources, driven by the test clock.
#include <gtest/gtest.h>

#include <vector>

#include "sources/FileVideoSource.h"
#include "tests/fakes/TestClock.h"

namespace {

// Only the clock of a file source; every source operation is inert.
class ClockOnly : public FileVideoSource {
 public:
  int32_t IsSameSource(const int32_t*, const SourceDescriptor*) override { return 0; }
  HRESULT Open(FrameBuffer*) override { return S_OK; }
  HRESULT Close() override { return S_OK; }
  HRESULT Stop() override { return S_OK; }
  HRESULT Pause() override { return S_OK; }
  HRESULT Run() override { return S_OK; }
  HRESULT Seek(int32_t) override { return S_OK; }
  double GetFrameRate() override { return 0.0; }
  HRESULT ShowSetupDialog(const HostWindow*) override { return S_OK; }
  HRESULT GetPosition(int32_t*) override { return S_OK; }
  HRESULT GetDuration(int32_t*) override { return S_OK; }
  HRESULT ReadFrame(FrameBuffer*) override { return S_OK; }
  HRESULT SetOutputSize(int32_t*, int32_t*) override { return S_OK; }
  HRESULT GetOutputSize(int32_t*, int32_t*) override { return S_OK; }
  int32_t GetKind() override { return kSourceMediaFile; }
  HRESULT SetEventCallback(HostEventCallback) override { return S_OK; }
  // Plays the part of a frame read: it moves the clock on and returns the position that the frame
  // would get.
  uint32_t Read() { return AdvanceClock(); }
};

enum class Op { Reset, Start, Pause, Stop, Seek, Advance, Read };
// One action in a scripted run. The value is ignored by Reset, Start, Pause and Stop, whose
// entries carry 0.
struct Step {
  Op op;
  uint32_t value;  // Seek: target; Advance: ms; Read: the expected position
};

struct ClockCase {
  // Becomes the test's name, so it must be unique in the table and made of characters that
  // GoogleTest accepts, without spaces.
  const char* name;
  // Where the fake tick count begins. From 0xFFFFFF00, an advance of 0x200 wraps to 0x100, and the
  // position must still come out as 0x200, which unsigned subtraction gives.
  uint32_t startTick;
  std::vector<Step> steps;
};

class PlayClockTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(PlayClockTest, FrameReadsSeeTheExpectedPositions) {
  const ClockCase& c = GetParam();
  // A fresh clock and source for each case, so no state passes from one script to the next.
  TestClock clock(c.startTick);
  ClockOnly source;
  int read = 0;
  for (const Step& step : c.steps) {
    switch (step.op) {
      case Op::Reset:
        // Also cancels a seek that no read has taken up: after a seek to 700 and a reset, a read 5
        // ms later gives 5.
        EXPECT_EQ(source.ClockReset(), S_OK);
        break;
      case Op::Start:
        EXPECT_EQ(source.ClockStart(), S_OK);
        break;
      case Op::Pause:
        // Playing resumes from the last read: 100 was read, 30 ms ran unread before the pause, and
        // 10 ms after the restart the position is 110, not 140.
        EXPECT_EQ(source.ClockPause(), S_OK);
        break;
      case Op::Stop:
        EXPECT_EQ(source.ClockStop(), S_OK);
        break;
      case Op::Seek:
        // The first read gives a nonzero target exactly, though time since the seek still counts:
        // 5000 after 30 ms, then 5070 after 40 more. A seek to zero is not held like this, so 30
        // ms later the position is 30.
        EXPECT_EQ(source.ClockSeek(step.value), S_OK);
        break;
      case Op::Advance:
        // Moves only the tick count. The source notices at its next call.
        clock.Advance(step.value);
        break;
      case Op::Read:
        EXPECT_EQ(source.Read(), step.value) << "read " << read;
        // Asked after the read, since the read is what moves the position; both must agree.
        EXPECT_EQ(source.ClockPosition(), step.value) << "read " << read;
        ++read;
        break;
    }
  }
}

const ClockCase kClockCases[] = {
    {"RunsFromTheReset",
     1000,
     {{Op::Reset, 0}, {Op::Advance, 250}, {Op::Read, 250}, {Op::Advance, 40}, {Op::Read, 290}}},
    {"ResumesFromTheLastReadNotFromThePause",
     1000,
     {{Op::Reset, 0},
      {Op::Start, 0},
      {Op::Advance, 100},
      {Op::Read, 100},
      {Op::Advance, 30},
      {Op::Pause, 0},
      {Op::Advance, 5000},
      {Op::Start, 0},
      {Op::Advance, 10},
      {Op::Read, 110}}},
    {"StopThenStartCountsFromZero",
     1000,
     {{Op::Reset, 0},
      {Op::Advance, 500},
      {Op::Read, 500},
      {Op::Stop, 0},
      {Op::Advance, 70},
      {Op::Start, 0},
      {Op::Advance, 20},
      {Op::Read, 20}}},
    {"SeekGivesTheTargetExactlyThenRunsOn",
     1000,
     {{Op::Reset, 0},
      {Op::Seek, 5000},
      {Op::Advance, 30},
      {Op::Read, 5000},
      {Op::Advance, 40},
      {Op::Read, 5070}}},
    {"SeekToZeroLeavesNoPendingSeek",
     1000,
     {{Op::Reset, 0}, {Op::Advance, 800}, {Op::Read, 800}, {Op::Seek, 0}, {Op::Advance, 30}, {Op::Read, 30}}},
    {"ResetDropsAPendingSeek", 1000, {{Op::Seek, 700}, {Op::Reset, 0}, {Op::Advance, 5}, {Op::Read, 5}}},
    {"TickCountWrapsAround", 0xFFFFFF00u, {{Op::Reset, 0}, {Op::Advance, 0x200}, {Op::Read, 0x200}}},
    {"SeekAcrossTheWrap",
     0xFFFFFFF0u,
     {{Op::Reset, 0},
      {Op::Seek, 1000},
      {Op::Advance, 0x20},
      {Op::Read, 1000},
      {Op::Advance, 0x20},
      {Op::Read, 1064}}},
};

INSTANTIATE_TEST_SUITE_P(Clock, PlayClockTest, ::testing::ValuesIn(kClockCases),
                         [](const ::testing::TestParamInfo<ClockCase>& test) {
                           return std::string(test.param.name);
                         });

}  // namespace

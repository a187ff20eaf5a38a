// MediaFileSource against the scripted media library and the test clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "compositing/FrameBuffer.h"
#include "sources/MediaFileSource.h"
#include "tests/fakes/FakeTessary.h"
#include "tests/fakes/TestClock.h"

namespace {

// Copies at most kSourcePathCapacity - 1 units. The descriptor starts zeroed, so the unit after
// the copied path stays zero and a path that is too long is cut but still terminated.
SourceDescriptor FileDescriptor(const std::u16string& path) {
  SourceDescriptor d{};
  for (size_t i = 0; i < path.size() && i + 1 < kSourcePathCapacity; ++i) d.path[i] = path[i];
  return d;
}

// A source made in a test body is a local, destroyed before these members, so the fake is still
// there to record its release. Each test gets a fresh clock, fake and frame buffer; within one
// test the fake keeps its script and records until they are changed.
class MediaFileSourceTest : public ::testing::Test {
 protected:
  // Builds a source without opening it. The descriptor is a local that is gone on return, so a
  // later Open has to work from what the constructor kept. The status starts as E_FAIL, so S_OK
  // shows that the constructor wrote it.
  std::unique_ptr<MediaFileSource> Make(int32_t width = 800, int32_t height = 600) {
    SourceDescriptor d = FileDescriptor(u"/media/clip.mp4");
    HRESULT status = E_FAIL;
    auto source = std::make_unique<MediaFileSource>(&d, nullptr, width, height, &status);
    EXPECT_EQ(status, S_OK);
    return source;
  }
  // Script what Open reads from the fake before calling this. A failed Open is only recorded, and
  // the source is returned all the same.
  std::unique_ptr<MediaFileSource> Opened() {
    auto source = Make();
    EXPECT_EQ(source->Open(&frames), S_OK);
    return source;
  }
  // Reads one frame and answers the position the library was asked for.
  uint32_t ReadPosition(MediaFileSource& source) {
    EXPECT_EQ(source.ReadFrame(&frames), S_OK);
    EXPECT_FALSE(fake.framePositions.empty());
    // The fallback keeps back() off an empty vector, which would be undefined; no test expects
    // 0xFFFFFFFF as a position.
    return fake.framePositions.empty() ? 0xFFFFFFFFu : fake.framePositions.back();
  }

  // Starting at 5000 rather than 0 makes a raw clock reading differ from an elapsed time: the
  // first read after Run has to give 0, not 5000.
  TestClock clock{5000};
  FakeTessary fake;
  FrameBuffer frames;
};

TEST_F(MediaFileSourceTest, OpenAsksForThePathThePackedSizeAndFormat8) {
  auto source = Make(800, 600);
  ASSERT_EQ(source->Open(&frames), S_OK);
  ASSERT_EQ(fake.created.size(), 1u);
  EXPECT_EQ(fake.created[0].path, u"/media/clip.mp4");
  // Height goes in the upper 16 bits and width in the lower: 600 x 65536 + 800 = 39322400.
  EXPECT_EQ(fake.created[0].packedSize, (600u << 16) | 800u);
  EXPECT_EQ(fake.created[0].outputFormat, 8);
  EXPECT_EQ(fake.infoSizeSeen, 608);
  EXPECT_EQ(source->GetKind(), kSourceMediaFile);
  int32_t duration = 0;
  EXPECT_EQ(source->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 10000);
}

TEST_F(MediaFileSourceTest, OpenFailuresAnswerTheirResult) {
  struct Case {
    const char* name;
    MediaObject handle;
    HRESULT createResult;
    bool throws;
    HRESULT durationResult;
    int32_t durationMs;
    HRESULT expected;
  };
  // A failure code other than E_FAIL, so the rows can tell a library result passed through from
  // the source's own fallback.
  const HRESULT kLibraryError = static_cast<HRESULT>(0x80040217u);
  // Without an object, a success code such as S_OK or S_FALSE still becomes E_FAIL, while a real
  // failure is kept. The duration is checked once an object exists: 49 ms is refused and 50 ms is
  // accepted.
  const Case cases[] = {
      {"no object, no result", 0, E_FAIL, false, S_OK, 10000, E_FAIL},
      {"no object, library result", 0, kLibraryError, false, S_OK, 10000, kLibraryError},
      {"no object, success", 0, S_OK, false, S_OK, 10000, E_FAIL},
      {"no object, false", 0, S_FALSE, false, S_OK, 10000, E_FAIL},
      {"object with a failure", 0x51, kLibraryError, false, S_OK, 10000, kLibraryError},
      {"library throws", 0x51, S_OK, true, S_OK, 10000, E_FAIL},
      {"duration fails", 0x51, S_OK, false, kLibraryError, 10000, kLibraryError},
      {"shorter than 50 ms", 0x51, S_OK, false, S_OK, 49, E_FAIL},
      {"negative duration", 0x51, S_OK, false, S_OK, -1, E_FAIL},
      {"exactly 50 ms", 0x51, S_OK, false, S_OK, 50, S_OK},
  };
  // One fake serves all rows, so each row sets every scripted value again and clears the release
  // list.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.createHandle = c.handle;
    fake.createResult = c.createResult;
    fake.createThrows = c.throws;
    fake.durationResult = c.durationResult;
    fake.durationMs = c.durationMs;
    fake.released.clear();
    {
      // The inner scope destroys the source before the releases are counted.
      auto source = Make();
      EXPECT_EQ(source->Open(&frames), c.expected);
    }
    // Whatever object the library gave is released with the source, exactly once.
    const size_t expectedReleases = (c.handle != 0 && !c.throws) ? 1u : 0u;
    // The throwing row expects no release although its handle is 0x51, because the call never
    // delivered it. The row with both a handle and a failure result expects one.
    EXPECT_EQ(fake.released.size(), expectedReleases);
  }
}

TEST_F(MediaFileSourceTest, UnterminatedPathOpensNothing) {
  SourceDescriptor d{};
  // Fills every unit, leaving no terminator. Construction still succeeds; it is Open that fails,
  // before the library is asked for anything.
  for (char16_t& unit : d.path) unit = u'a';
  HRESULT status = E_FAIL;
  MediaFileSource source(&d, nullptr, 320, 240, &status);
  EXPECT_EQ(status, S_OK);
  EXPECT_LT(source.Open(&frames), 0);
  EXPECT_TRUE(fake.created.empty());
  // Comparing with another unterminated path stays within the field.
  EXPECT_NE(source.IsSameSource(nullptr, &d), 0);
  // Only the last unit differs now, so the comparison must reach the end of the field to notice.
  d.path[kSourcePathCapacity - 1] = u'b';
  EXPECT_EQ(source.IsSameSource(nullptr, &d), 0);
}

TEST_F(MediaFileSourceTest, IsSameSourceComparesPathsExactly) {
  auto source = Make();
  SourceDescriptor same = FileDescriptor(u"/media/clip.mp4");
  // A difference outside the path does not count.
  same.deviceArea[3] = 7;
  EXPECT_NE(source->IsSameSource(nullptr, &same), 0);
  SourceDescriptor other = FileDescriptor(u"/media/Clip.mp4");
  EXPECT_EQ(source->IsSameSource(nullptr, &other), 0);
  EXPECT_EQ(source->IsSameSource(nullptr, nullptr), 0);
}

TEST_F(MediaFileSourceTest, KindFollowsTheLibrarysFlags) {
  struct Case {
    HRESULT videoResult;
    int32_t video;
    HRESULT imageResult;
    int32_t image;
    int32_t kind;
  };
  // Video is considered first, then image, then other media. A failed query counts as no even when
  // its flag is 1, as in the third row, where the image flag decides.
  const Case cases[] = {
      {S_OK, 1, S_OK, 1, kSourceMediaFile},    {S_OK, 0, S_OK, 1, kSourceStillImage},
      {E_FAIL, 1, S_OK, 1, kSourceStillImage}, {S_OK, 0, S_OK, 0, kSourceOtherMedia},
      {S_OK, 0, E_FAIL, 1, kSourceOtherMedia},
  };
  for (const Case& c : cases) {
    fake.isVideoResult = c.videoResult;
    fake.isVideoFlag = c.video;
    fake.isImageResult = c.imageResult;
    fake.isImageFlag = c.image;
    auto source = Opened();
    EXPECT_EQ(source->GetKind(), c.kind);
  }
}

TEST_F(MediaFileSourceTest, RunReadsAtTheElapsedTimeAndEndsAtTheDuration) {
  auto source = Opened();
  ASSERT_EQ(source->Run(), S_OK);
  EXPECT_EQ(ReadPosition(*source), 0u);
  clock.Advance(4000);
  EXPECT_EQ(ReadPosition(*source), 4000u);
  clock.Advance(5999);
  EXPECT_EQ(ReadPosition(*source), 9999u);
  clock.Advance(1);
  // 4000 + 5999 + 1 = 10000, which equals the duration, so 9999 is the last readable position. The
  // read fails without reaching the library, and the position stands at the duration.
  EXPECT_EQ(source->ReadFrame(&frames), E_FAIL);
  EXPECT_EQ(fake.framePositions.size(), 3u);
  int32_t position = 0;
  ASSERT_EQ(source->GetPosition(&position), S_OK);
  EXPECT_EQ(position, 10000);
}

TEST_F(MediaFileSourceTest, SeekWhileRunningReadsTheTargetExactlyThenRunsOn) {
  auto source = Opened();
  ASSERT_EQ(source->Run(), S_OK);
  clock.Advance(1000);
  EXPECT_EQ(ReadPosition(*source), 1000u);
  ASSERT_EQ(source->Seek(5000), S_OK);
  EXPECT_EQ(fake.seeks, std::vector<int32_t>{5000});
  clock.Advance(25);  // however late the first read comes
  EXPECT_EQ(ReadPosition(*source), 5000u);
  clock.Advance(15);
  // The first read after a seek gives the target itself, but time counts from the seek: 5000 + 25
  // + 15 = 5040, not 5015.
  EXPECT_EQ(ReadPosition(*source), 5040u);
}

TEST_F(MediaFileSourceTest, PauseThenRunResumesFromTheLastRead) {
  auto source = Opened();
  ASSERT_EQ(source->Run(), S_OK);
  clock.Advance(3000);
  EXPECT_EQ(ReadPosition(*source), 3000u);
  ASSERT_EQ(source->Pause(), S_OK);
  clock.Advance(2000);
  ASSERT_EQ(source->Run(), S_OK);
  clock.Advance(100);
  // The 2000 ms spent paused are not counted: 3000 + 100 = 3100.
  EXPECT_EQ(ReadPosition(*source), 3100u);
  EXPECT_EQ(fake.states, (std::vector<int32_t>{2, 1, 2}));
}

TEST_F(MediaFileSourceTest, StopThenRunCountsFromZero) {
  auto source = Opened();
  ASSERT_EQ(source->Run(), S_OK);
  clock.Advance(3000);
  EXPECT_EQ(ReadPosition(*source), 3000u);
  ASSERT_EQ(source->Stop(), S_OK);
  int32_t position = -1;
  ASSERT_EQ(source->GetPosition(&position), S_OK);
  EXPECT_EQ(position, 0);
  clock.Advance(500);
  ASSERT_EQ(source->Run(), S_OK);
  clock.Advance(200);
  // Neither the 3000 ms played before Stop nor the 500 ms after it count, only the 200 ms since
  // the second Run.
  EXPECT_EQ(ReadPosition(*source), 200u);
  EXPECT_EQ(fake.states, (std::vector<int32_t>{2, 0, 2}));
}

TEST_F(MediaFileSourceTest, SeekToZeroLeavesNoPendingTarget) {
  auto source = Opened();
  ASSERT_EQ(source->Run(), S_OK);
  clock.Advance(7000);
  EXPECT_EQ(ReadPosition(*source), 7000u);
  ASSERT_EQ(source->Seek(0), S_OK);
  clock.Advance(60);
  // A nonzero target would be read back exactly once; after a seek to zero the first read already
  // follows the clock and gives 60.
  EXPECT_EQ(ReadPosition(*source), 60u);
}

TEST_F(MediaFileSourceTest, SeekIsRefusedWhileBlockedOrWhenTheLibraryRefuses) {
  {
    fake.infoSeekBlocked = 1;
    auto source = Opened();
    EXPECT_EQ(source->Seek(2000), E_FAIL);
  }
  {
    fake.infoSeekBlocked = 0;
    fake.infoResult = E_FAIL;  // no information: seeking stays refused
    auto source = Opened();
    EXPECT_EQ(source->Seek(2000), E_FAIL);
  }
  // Both refusals came from the source itself, so the library saw no seek.
  EXPECT_TRUE(fake.seeks.empty());
  fake.infoResult = S_OK;
  const HRESULT kRefused = static_cast<HRESULT>(0x80040100u);
  fake.seekResult = kRefused;
  auto source = Opened();
  ASSERT_EQ(source->Run(), S_OK);
  clock.Advance(700);
  EXPECT_EQ(source->Seek(4000), kRefused);
  // A seek the library refuses leaves the running position alone: still 700, neither 4000 nor 0.
  EXPECT_EQ(ReadPosition(*source), 700u);
}

TEST_F(MediaFileSourceTest, PlaybackWithoutAnObjectAnswersFalseButMovesTheClock) {
  auto source = Make();
  // S_FALSE is a success code, so a caller testing only for failure sees none here; ReadFrame, in
  // contrast, fails outright.
  EXPECT_EQ(source->Run(), S_FALSE);
  EXPECT_EQ(source->Pause(), S_FALSE);
  EXPECT_EQ(source->Stop(), S_FALSE);
  EXPECT_EQ(source->ReadFrame(&frames), E_FAIL);
  EXPECT_TRUE(fake.states.empty());
}

TEST_F(MediaFileSourceTest, StillImageReadsOnePositionForeverAtFifteenFrames) {
  fake.isVideoFlag = 0;
  fake.isImageFlag = 1;
  auto source = Opened();
  ASSERT_EQ(source->Run(), S_OK);
  // Far past the 10000 ms at which a video stops reading, yet a still image keeps delivering
  // position 0.
  clock.Advance(60000);
  EXPECT_EQ(ReadPosition(*source), 0u);
  clock.Advance(60000);
  EXPECT_EQ(ReadPosition(*source), 0u);
  EXPECT_EQ(source->GetFrameRate(), 15.0);
  EXPECT_EQ(fake.rateCalls, 0);
}

TEST_F(MediaFileSourceTest, FrameRateComesFromTheLibraryOr25) {
  auto source = Opened();
  EXPECT_EQ(source->GetFrameRate(), 29.97);
  // Changed after the first answer, and the next call follows it, so the rate is asked for again
  // rather than remembered.
  fake.rateResult = E_FAIL;
  EXPECT_EQ(source->GetFrameRate(), 25.0);
}

TEST_F(MediaFileSourceTest, ReadFrameLeavesTheLibrarysPictureAndDefaultsTheDisplay) {
  ASSERT_EQ(frames.Resize(32, 16), 1);
  auto source = Opened();
  EXPECT_EQ(frames.pixelHeader.pixels, nullptr);  // Open let go of the old pixels
  // Gives the buffer pixels of its own again, so the null check below shows that ReadFrame drops
  // them too and points the descriptor at the library's header.
  ASSERT_EQ(frames.Resize(32, 16), 1);
  EXPECT_EQ(ReadPosition(*source), 0u);
  EXPECT_EQ(frames.pixelHeader.pixels, nullptr);
  EXPECT_EQ(frames.pixelHeader.rowOrderTag, kBottomUpTag);
  EXPECT_EQ(frames.imageDescriptor->pixelHeader, &fake.header);
  EXPECT_EQ(frames.imageDescriptor->displayWidth, 64);
  EXPECT_EQ(frames.imageDescriptor->displayHeight, 48);

  fake.frameDisplayWidth = 85;
  fake.frameDisplayHeight = 48;
  fake.frameDataResult = static_cast<HRESULT>(0x80040300u);
  // The library's failure is handed back, but the display width has been updated by then.
  EXPECT_EQ(source->ReadFrame(&frames), fake.frameDataResult);
  EXPECT_EQ(frames.imageDescriptor->displayWidth, 85);
  // Points the descriptor back at the buffer's own header, away from the fake's, before the buffer
  // is destroyed.
  frames.imageDescriptor->pixelHeader = &frames.pixelHeader;
}

TEST_F(MediaFileSourceTest, CloseReleasesOnceAndResetsTheClock) {
  auto source = Opened();
  ASSERT_EQ(source->Run(), S_OK);
  clock.Advance(900);
  ReadPosition(*source);
  EXPECT_EQ(source->Close(), S_OK);
  EXPECT_EQ(fake.released, std::vector<MediaObject>{0x51});
  int32_t position = -1;
  ASSERT_EQ(source->GetPosition(&position), S_OK);
  EXPECT_EQ(position, 0);
  source.reset();
  EXPECT_EQ(fake.released.size(), 1u);
}

TEST_F(MediaFileSourceTest, SetOutputSizeScalesTheWantedSizeDownToTheFile) {
  struct Case {
    int32_t fileWidth, fileHeight, wantedWidth, wantedHeight, outWidth, outHeight;
  };
  // Scaling applies only when the wanted size exceeds the file in both directions. The ratios are
  // whole numbers, and a tie keeps the file's height: 1000/640 and 700/480 both give 1, so the
  // last row becomes 685 by 480, wider than the file. With the width ratio greater, the width is
  // kept: 480 x 320 / 1280 = 120.
  const Case cases[] = {
      {320, 240, 800, 600, 320, 240},   // 800/320 = 2 is not greater than 600/240 = 2
      {320, 240, 1280, 480, 320, 120},  // 4 > 2: the height follows the width
      {320, 240, 640, 200, 640, 200},   // not larger in both directions
      {160, 120, 800, 600, 320, 240},   // a small file counts as 320 by 240
      {160, 120, 300, 200, 300, 200},
      {640, 480, 1000, 700, 685, 480},  // 1000 x (480 / 700) = 685.7, truncated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wantedWidth << "x" << c.wantedHeight << " for " << c.fileWidth << "x"
                                    << c.fileHeight);
    fake.frameWidth = c.fileWidth;
    fake.frameHeight = c.fileHeight;
    fake.streamInits.clear();
    // A starting size of 1 by 1 matches no row, so the first SetOutputSize cannot be taken for a
    // repeat.
    auto source = Make(1, 1);
    ASSERT_EQ(source->Open(&frames), S_OK);
    int32_t w = c.wantedWidth;
    int32_t h = c.wantedHeight;
    EXPECT_EQ(source->SetOutputSize(&w, &h), S_OK);
    EXPECT_EQ(w, c.outWidth);
    EXPECT_EQ(h, c.outHeight);
    ASSERT_EQ(fake.streamInits.size(), 1u);
    EXPECT_EQ(fake.streamInits[0].width, c.outWidth);
    EXPECT_EQ(fake.streamInits[0].height, c.outHeight);
    EXPECT_EQ(fake.streamInits[0].outputFormat, 8);
    // The wanted size is remembered, not the delivered one.
    w = c.wantedWidth;
    // The first call overwrote w and h with the delivered size, so both are set back before the
    // repeat, which must start no second stream.
    h = c.wantedHeight;
    EXPECT_EQ(source->SetOutputSize(&w, &h), S_OK);
    EXPECT_EQ(fake.streamInits.size(), 1u);
  }
}

TEST_F(MediaFileSourceTest, SetOutputSizeWithoutFileSizeOrVideo) {
  auto source = Make(1, 1);
  int32_t w = 800, h = 600;
  EXPECT_EQ(source->SetOutputSize(&w, &h), S_FALSE);  // no object yet
  ASSERT_EQ(source->Open(&frames), S_OK);
  // With no file size to scale against, the wanted 640 by 480 is passed on unchanged.
  fake.frameSizeResult = E_FAIL;
  w = 640;
  h = 480;
  EXPECT_EQ(source->SetOutputSize(&w, &h), S_OK);
  ASSERT_EQ(fake.streamInits.size(), 1u);
  EXPECT_EQ(fake.streamInits[0].width, 640);
  EXPECT_EQ(fake.streamInits[0].height, 480);

  // Changed after Open, and the next SetOutputSize obeys: other media gets no stream set up.
  fake.isVideoFlag = 0;
  fake.isImageFlag = 0;
  w = 320;
  h = 240;
  EXPECT_EQ(source->SetOutputSize(&w, &h), S_OK);  // other media: the flag query's result
  EXPECT_EQ(fake.streamInits.size(), 1u);
  fake.isImageResult = E_FAIL;
  // A new width keeps this call from ending as a repeated size, so it gets as far as the failing
  // image query.
  w = 330;
  EXPECT_EQ(source->SetOutputSize(&w, &h), E_FAIL);
}

}  // namespace

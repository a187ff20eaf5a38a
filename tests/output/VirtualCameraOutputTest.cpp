/*
 * Runs the virtual camera output against a fake driver and a scripted event, both of which leave
 * their calls in one log, so that the tests can check order as well as results. A call that
 * reaches the driver with an event present is bracketed: wait, reset, driver call, set. Size
 * queries reduce the driver's format list to one size, and pushes turn a frame header into a byte
 * count and a format record. The lending tests follow driver memory from the loan through drawing
 * to the push or the return. Opening comes first in nearly every test, and its own log entries are
 * discarded.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compositing/FrameBuffer.h"
#include "output/VirtualCameraOutput.h"
#include "tests/fakes/FakePellucam.h"
#include "tests/support/AllocationCounter.h"

namespace {

using Log = std::vector<std::string>;

class VirtualCameraOutputTest : public ::testing::Test {
 protected:
  // The fake event keeps its state in statics, which outlive a test, so an event left over from
  // one test would otherwise be opened by the next.
  void SetUp() override {
    FakeNamedEvent::next.reset();
    FakeNamedEvent::opens = 0;
  }
  // An output opened on the fake driver, with `event` as the service's event (null: none).
  void OpenWith(std::unique_ptr<FakeNamedEvent> event) {
    FakeNamedEvent::next = std::move(event);
    // A fatal failure inside a helper leaves only the helper, so the calling test would still go
    // on after it.
    ASSERT_EQ(output.Open(), 1);
    driver.log.clear();
  }

  // The order of these members matters: they are destroyed in reverse, so the output goes while
  // the fake driver is still installed and alive.
  FakePellucam driver;
  ScopedFakePellucam installed{driver};
  VirtualCameraOutput output{FakeNamedEvent::OpenFake};
};

// One driver format list and the size the query must answer for it; the name becomes part of the
// test's name.
struct SizeCase {
  const char* name;
  std::vector<VideoFormatRecord> formats;
  int32_t width;
  int32_t height;
};

class QueryOutputSizeTest : public VirtualCameraOutputTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(QueryOutputSizeTest, WidestFormatWiderThan320WinsAndTiesKeepTheFirst) {
  OpenWith(nullptr);
  // Set after opening, so the answer has to come from a list read at query time.
  driver.formats = GetParam().formats;
  // Starts at -1, which no case expects, so a query that wrote nothing would fail.
  int32_t w = -1;
  int32_t h = -1;
  output.QueryOutputSize(&w, &h);
  EXPECT_EQ(w, GetParam().width);
  EXPECT_EQ(h, GetParam().height);
}

// The answer starts at 320 x 240 and only a strictly greater width replaces it. With 640, 1280 and
// 1280 the second format wins and the third, being no wider, does not bring in its height of 1024.
// INT32_MIN has no positive counterpart in 32 bits, so it cannot count by its absolute value.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryOutputSizeTest,
    ::testing::Values(SizeCase{"NoFormats", {}, 320, 240},
                      SizeCase{"NoneWiderThan320", {FakeFormat(160, 120), FakeFormat(320, 240)}, 320, 240},
                      SizeCase{"HeightOfA320WideFormatIsIgnored", {FakeFormat(320, 1000)}, 320, 240},
                      SizeCase{"TiesKeepTheFirst",
                               {FakeFormat(640, 480), FakeFormat(1280, 720), FakeFormat(1280, 1024)},
                               1280,
                               720},
                      SizeCase{"NegativeSizesCountByTheirAbsoluteValue", {FakeFormat(-640, -480)}, 640, 480},
                      SizeCase{"MostNegativeWidthDoesNotCount", {FakeFormat(INT32_MIN, 5)}, 320, 240}),
    [](const ::testing::TestParamInfo<SizeCase>& test) { return std::string(test.param.name); });

TEST_F(VirtualCameraOutputTest, QueryWalksOnlyTheRecordsTheDriverReturned) {
  OpenWith(nullptr);
  driver.formats = {FakeFormat(640, 480), FakeFormat(1920, 1080)};
  // The driver announces two formats but fills in one, so the 1920 x 1080 record must not be read
  // even though room was made for it.
  driver.formatsReturned = 1;
  int32_t w = 0;
  int32_t h = 0;
  output.QueryOutputSize(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(driver.log, (Log{"List", "List[2]"}));
}

TEST_F(VirtualCameraOutputTest, PollsKeepTheirListAndAllocateNothingOnceItIsLargeEnough) {
  OpenWith(nullptr);
  // The fake logs inside the counted scope, so its log needs room beforehand: the eight polls here
  // add at most two entries each, well below 64.
  driver.log.reserve(64);
  int32_t w = 0, h = 0;
  driver.formats = {FakeFormat(640, 480)};
  output.QueryOutputSize(&w, &h);
  driver.formats = {FakeFormat(160, 120), FakeFormat(800, 600), FakeFormat(1280, 720)};
  output.QueryOutputSize(&w, &h);  // the list grows to three
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  {
    ScopedAllocationCount allocations;
    for (int i = 0; i < 5; ++i) output.QueryOutputSize(&w, &h);
    // Shrinking a vector allocates nothing. The 1280 x 720 record of the earlier polls may still
    // lie in the kept list, which is why the answer below must be 800 x 600.
    driver.formats.resize(2);
    output.QueryOutputSize(&w, &h);
    EXPECT_EQ(allocations.Count(), 0u);
  }
  EXPECT_EQ(w, 800);  // only the records of this poll count
  EXPECT_EQ(h, 600);
}

TEST_F(VirtualCameraOutputTest, OpenFailsWithoutOpeningTheEventWhenTheDriverFails) {
  driver.openResult = -5;
  // An event is ready to be opened, so a count of zero shows that the driver's failure ended Open
  // before the event was tried.
  FakeNamedEvent::next = std::make_unique<FakeNamedEvent>(std::vector<WaitResult>{});
  EXPECT_EQ(output.Open(), 0);
  EXPECT_EQ(FakeNamedEvent::opens, 0);
}

TEST_F(VirtualCameraOutputTest, OpensTheServiceEventByItsName) {
  OpenWith(std::make_unique<FakeNamedEvent>(std::vector<WaitResult>{}));
  EXPECT_EQ(FakeNamedEvent::lastName, "QuorvanKvxSvrMutexEvent");
}

TEST_F(VirtualCameraOutputTest, CloseDropsTheEventBeforeClosingTheDriver) {
  OpenWith(std::make_unique<FakeNamedEvent>(std::vector<WaitResult>{}));
  output.Close();
  // The event logs its own destruction, which puts its release into the same sequence as the
  // driver's close.
  EXPECT_EQ(driver.log, (Log{"~Event", "Close"}));
}

// The bracket: a signalled wait and a timeout both go ahead under Reset/Set; a failed wait
// drops the event, and every later call runs without it.
struct BracketCase {
  const char* name;
  WaitResult wait;
  Log firstQuery;
  Log secondPush;
};

class BracketTest : public VirtualCameraOutputTest, public ::testing::WithParamInterface<BracketCase> {};

TEST_P(BracketTest, WaitOutcomeDecidesTheBracket) {
  // One outcome is scripted, for the query's wait. The push afterwards shows what that outcome
  // left behind: a second wait on the kept event, or none at all.
  OpenWith(std::make_unique<FakeNamedEvent>(std::vector<WaitResult>{GetParam().wait}));
  int32_t w = 0;
  int32_t h = 0;
  output.QueryOutputSize(&w, &h);
  EXPECT_EQ(driver.log, GetParam().firstQuery);
  // The query still answers its default when the wait failed, since the driver is called either
  // way.
  EXPECT_EQ(w, 320);
  driver.log.clear();
  FrameBuffer frame(4, 2);
  EXPECT_EQ(output.PushFrame(&frame), S_OK);
  EXPECT_EQ(driver.log, GetParam().secondPush);
}

// A query waits with 500 and a push with 50. After a failure the event is destroyed before the
// driver is called, so neither Reset nor Set appears, and the later push does not wait again.
INSTANTIATE_TEST_SUITE_P(Outcomes, BracketTest,
                         ::testing::Values(BracketCase{"Signalled",
                                                       WaitResult::kSignalled,
                                                       {"Wait(500)", "Reset", "List", "Set"},
                                                       {"Wait(50)", "Reset", "SetImage", "Set"}},
                                           BracketCase{"TimeoutProceeds",
                                                       WaitResult::kTimeout,
                                                       {"Wait(500)", "Reset", "List", "Set"},
                                                       {"Wait(50)", "Reset", "SetImage", "Set"}},
                                           BracketCase{"FailureDropsTheEventForGood",
                                                       WaitResult::kFailed,
                                                       {"Wait(500)", "~Event", "List"},
                                                       {"SetImage"}}),
                         [](const ::testing::TestParamInfo<BracketCase>& test) {
                           // Google Test accepts only letters, digits and underscores here, so the
                           // case names have no spaces.
                           return std::string(test.param.name);
                         });

TEST_F(VirtualCameraOutputTest, WithoutAnEventTheDriverIsCalledBare) {
  OpenWith(nullptr);
  FrameBuffer frame(4, 2);
  EXPECT_EQ(output.PushFrame(&frame), S_OK);
  EXPECT_EQ(driver.log, (Log{"SetImage"}));
}

TEST_F(VirtualCameraOutputTest, PushFrameHandsStrideTimesHeightBytesAndTheFormatRecord) {
  OpenWith(nullptr);
  driver.setImageResult = static_cast<HRESULT>(0x80070005u);  // passed back unchanged
  FrameBuffer frame(320, 240);
  ASSERT_EQ(frame.pixelHeader.stride, 320 * 4);
  EXPECT_EQ(output.PushFrame(&frame), static_cast<HRESULT>(0x80070005u));
  EXPECT_EQ(driver.lastPixels, frame.pixelHeader.pixels);
  EXPECT_EQ(driver.lastByteCount, 320u * 240u * 4u);
  const BitmapInfoHeader& bmi = driver.lastFormat.bmiHeader;
  EXPECT_EQ(bmi.biSize, 40u);
  EXPECT_EQ(bmi.biWidth, 320);
  EXPECT_EQ(bmi.biHeight, 240);
  EXPECT_EQ(bmi.biPlanes, 1);
  EXPECT_EQ(bmi.biBitCount, 32);
  EXPECT_EQ(bmi.biCompression, 0u);
  EXPECT_EQ(bmi.biSizeImage, 320u * 240u * 4u);
  // Everything outside the fields set stays zero.
  VideoFormatRecord expected;
  // Cleared with memset because memcmp also compares any padding between members, which ordinary
  // initialisation need not set.
  std::memset(&expected, 0, sizeof(expected));
  // The header was checked field by field above; copying it in leaves the comparison to cover the
  // rest of the record.
  expected.bmiHeader = bmi;
  EXPECT_EQ(std::memcmp(&expected, &driver.lastFormat, sizeof(expected)), 0);
}

TEST_F(VirtualCameraOutputTest, PaddedRowsCountInTheBytesButNotInTheImageSize) {
  OpenWith(nullptr);
  FrameBuffer frame(320, 240);
  ASSERT_EQ(frame.Resize(300, 240), 1);  // keeps the memory
  // Puts back the wider stride after the resize: 1280 x 240 = 307200 bytes are handed over, while
  // the image size counts 300 x 240 x 4 = 288000.
  frame.pixelHeader.stride = 320 * 4;
  EXPECT_EQ(output.PushFrame(&frame), S_OK);
  EXPECT_EQ(driver.lastByteCount, 320u * 4u * 240u);
  EXPECT_EQ(driver.lastFormat.bmiHeader.biSizeImage, 300u * 240u * 4u);
}

TEST_F(VirtualCameraOutputTest, FramesWithoutUsableBytesFailWithoutCallingTheDriver) {
  OpenWith(std::make_unique<FakeNamedEvent>(std::vector<WaitResult>{}));
  FrameBuffer empty;
  EXPECT_EQ(output.PushFrame(&empty), E_FAIL);
  EXPECT_EQ(output.PushFrame(nullptr), E_FAIL);
  FrameBuffer zeroHeight(16, 0);
  EXPECT_EQ(output.PushFrame(&zeroHeight), E_FAIL);
  // A header that claims more rows than the memory holds is never handed on.
  FrameBuffer lying(16, 16);
  // At 64 bytes a row, 1000 rows would take 64000 bytes, but the buffer was made for 16 rows, or
  // 1024 bytes.
  lying.pixelHeader.height = 1000;
  EXPECT_EQ(output.PushFrame(&lying), E_FAIL);
  // Restored so that the negative stride is the only thing wrong with the next push.
  lying.pixelHeader.height = 16;
  lying.pixelHeader.stride = -64;
  EXPECT_EQ(output.PushFrame(&lying), E_FAIL);
  // The log also records waits, so an unusable frame is turned away before the bracket begins.
  EXPECT_TRUE(driver.log.empty());
}

// A driver that lends its memory for the next frame gets frames composed in place.
class LendingOutputTest : public VirtualCameraOutputTest {
 protected:
  void SetUp() override {
    VirtualCameraOutputTest::SetUp();
    // Three blocks of 64 x 48 x 4 = 12288 bytes, each filled with its own value so that a test can
    // tell which one it was lent and whether it was altered.
    for (int i = 0; i < 3; ++i) driver.lendable.emplace_back(64 * 48 * 4, static_cast<uint8_t>(0xA0 + i));
    OpenWith(nullptr);
  }
  // Lends the next frame into `frame`; whether the memory counted as unwritten.
  bool Lend(FrameBuffer& frame, int32_t w = 64, int32_t h = 48) {
    bool unwritten = false;
    EXPECT_TRUE(output.LendFrame(&frame, w, h, &unwritten));
    return unwritten;
  }
};

TEST_F(VirtualCameraOutputTest, ADriverThatLendsNothingLeavesTheFrameAlone) {
  OpenWith(nullptr);
  FrameBuffer frame(8, 8);
  uint8_t* const own = frame.pixelHeader.pixels;
  // Starts true to show that a refused loan clears it.
  bool unwritten = true;
  EXPECT_FALSE(output.LendFrame(&frame, 64, 48, &unwritten));
  EXPECT_FALSE(unwritten);
  EXPECT_EQ(frame.pixelHeader.pixels, own);
  EXPECT_EQ(frame.pixelHeader.width, 8);
  EXPECT_EQ(output.PushFrame(&frame), S_OK);
  // The driver was asked and gave nothing, so there is nothing to return, and the frame is pushed
  // from its own memory.
  EXPECT_EQ(driver.log, (Log{"Lend", "SetImage"}));
}

TEST_F(LendingOutputTest, AFrameInLentMemoryIsPushedFromItInsideTheBracket) {
  FakeNamedEvent::next = std::make_unique<FakeNamedEvent>(std::vector<WaitResult>{});
  // The fixture opened without an event; opening again picks up the one just prepared.
  ASSERT_EQ(output.Open(), 1);
  driver.log.clear();
  FrameBuffer frame;
  Lend(frame);
  EXPECT_TRUE(frame.HoldsLentMemory());
  EXPECT_EQ(frame.pixelHeader.pixels, driver.lendable[0].data());
  EXPECT_EQ(frame.pixelHeader.width, 64);
  EXPECT_EQ(frame.pixelHeader.stride, 256);
  EXPECT_EQ(frame.pixelHeader.pixels[0], 0xA0) << "what the memory held is left to the caller";
  EXPECT_EQ(output.PushFrame(&frame), S_OK);
  EXPECT_EQ(driver.lastPixels, driver.lendable[0].data());
  EXPECT_EQ(driver.lastByteCount, 64u * 48u * 4u);
  EXPECT_EQ(driver.lastFormat.bmiHeader.biWidth, 64);
  // Lending shows nothing to anyone: only the push is bracketed.
  EXPECT_EQ(driver.log, (Log{"Lend", "Wait(50)", "Reset", "SetImage", "Set"}));
}

// Follows the flag that tells the caller whether a block still lacks a frame of this size from an
// earlier loan. Blocks come round in turn, so the fourth loan meets the first block again and
// answers false.
TEST_F(LendingOutputTest, LentMemoryIsUnwrittenTheFirstTimeAfterEachPreparationAndSize) {
  FrameBuffer frame;
  std::vector<bool> unwritten;
  for (int i = 0; i < 4; ++i) {  // the three memories, then the first again
    unwritten.push_back(Lend(frame));
    ASSERT_EQ(output.PushFrame(&frame), S_OK);
  }
  EXPECT_EQ(unwritten, (std::vector<bool>{true, true, true, false}));
  // 32 x 48 needs 6144 bytes and fits, but a block written at 64 x 48 has another row layout, so
  // it counts as unwritten again.
  unwritten.push_back(Lend(frame, 32, 48));  // another size
  output.ReturnFrame();
  // Forgetting applies to all blocks at once: the two loans after it get different blocks, and
  // both count as unwritten.
  output.ForgetLentFrames();
  unwritten.push_back(Lend(frame));
  output.ReturnFrame();
  unwritten.push_back(Lend(frame));  // the next memory, also from before the preparation
  EXPECT_EQ(unwritten, (std::vector<bool>{true, true, true, false, true, true, true}));
}

// At most one loan is open at a time, and every path that does not publish it has to hand it back,
// or the driver would be left short of a block.
TEST_F(LendingOutputTest, ALentFrameThatIsNotPublishedGoesBack) {
  FrameBuffer frame;
  FrameBuffer own(64, 48);
  Lend(frame);
  Lend(frame);                              // the first was never pushed
  EXPECT_EQ(output.PushFrame(&own), S_OK);  // another buffer: the lent one goes back first
  Lend(frame);
  driver.setImageResult = E_INVALIDARG;  // refused: it goes back as well
  EXPECT_EQ(output.PushFrame(&frame), E_INVALIDARG);
  Lend(frame);
  output.Close();
  // The two pushes return the loan at different points: before SetImage when another buffer is
  // shown, but after it when the lent frame itself is refused, because SetImage is given that very
  // memory.
  EXPECT_EQ(driver.log, (Log{"Lend", "Return", "Lend", "Return", "SetImage", "Lend", "SetImage", "Return",
                             "Lend", "Return", "Close"}));
}

TEST_F(LendingOutputTest, MemoryTooSmallForTheFrameIsGivenBackUnused) {
  FrameBuffer frame(8, 8);
  uint8_t* const own = frame.pixelHeader.pixels;
  bool unwritten = false;
  // One row too many: 64 x 49 x 4 = 12544 bytes against the 12288 lent. The size is known only
  // after the loan, hence a Return, and the frame keeps its own pixels.
  EXPECT_FALSE(output.LendFrame(&frame, 64, 49, &unwritten));
  EXPECT_EQ(frame.pixelHeader.pixels, own);
  EXPECT_EQ(driver.log, (Log{"Lend", "Return"}));
  EXPECT_FALSE(output.LendFrame(&frame, 0, 48, &unwritten));
  EXPECT_FALSE(output.LendFrame(nullptr, 64, 48, &unwritten));
  EXPECT_EQ(driver.log.size(), 2u) << "sizes without a frame never reach the driver";
}

TEST_F(VirtualCameraOutputTest, NoDriverMeansOpenFailsAndQueriesAnswerTheDefault) {
  // Hides the fixture's fake driver for this test. It is declared before the output, so the output
  // is destroyed while there is still no driver.
  ScopedComponent<PellucamApi> none(nullptr);
  VirtualCameraOutput bare{FakeNamedEvent::OpenFake};
  EXPECT_EQ(bare.Open(), 0);
  int32_t w = 0;
  int32_t h = 0;
  // Queried although Open failed: both values are still written, so a caller gets a usable size
  // without checking first.
  bare.QueryOutputSize(&w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
}

}  // namespace

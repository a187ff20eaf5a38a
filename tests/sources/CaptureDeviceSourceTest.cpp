/*
 * Drives a capture device source against a fake proxy that records each call as text and can be
 * told to fail a given one. A test sets up the proxy's sizes, rates, required properties and
 * frames, opens the source on a shared FrameBuffer, then compares the recorded calls, the proxy's
 * state and the buffer. The proxy must be set up before the step that reads it, and ClearCalls
 * separates the calls of one step from those before. Since exact call lists are compared, an
 * added, dropped or reordered device call breaks these tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "compositing/FrameBuffer.h"
#include "sources/CaptureDeviceSource.h"
#include "tests/fakes/FakeNimbrel.h"

namespace {

using Calls = std::vector<std::string>;

constexpr HostWindow kWindow = 7;
// Appears in the recorded calls in decimal, as 4660.
constexpr HostEventCallback kCallback = 0x1234;
// Differs from E_FAIL, so a test can tell the proxy's own result passed through from a failure the
// source made up.
constexpr HRESULT kDeviceError = static_cast<HRESULT>(0x80070015u);

SourceDescriptor DeviceDescriptor(uint8_t id) {
  // Zeroing everything but the id makes two descriptors built from the same id equal byte for
  // byte, which the identity test depends on.
  SourceDescriptor d{};
  d.deviceArea[0] = id;
  return d;
}

class CaptureSourceTest : public ::testing::Test {
 protected:
  // Only constructs the source; no proxy call is made until a test opens it or asks it something,
  // so call lists need no clearing after this.
  std::unique_ptr<CaptureDeviceSource> Make(int32_t w = 320, int32_t h = 240) {
    const SourceDescriptor d = DeviceDescriptor(1);
    HRESULT status = E_FAIL;
    auto source = std::make_unique<CaptureDeviceSource>(&d, &kWindow, w, h, &status);
    EXPECT_EQ(status, S_OK);
    return source;
  }
  // Opens a source whose device lists only the given sizes and requires only the frame size.
  std::unique_ptr<CaptureDeviceSource> OpenWithSizes(std::vector<NimbrelFrameSize> sizes, int32_t w = 320,
                                                     int32_t h = 240) {
    proxy.sizes = std::move(sizes);
    proxy.requiredForConfigured = {kPropFrameSize};
    auto source = Make(w, h);
    EXPECT_EQ(source->Open(&frames), S_OK);
    // Forgets the opening, so that the caller sees only the calls of the step it tests.
    proxy.ClearCalls();
    return source;
  }

  // Sources are locals of the test bodies, so they are destroyed before these two members. That
  // order matters: a source's destructor closes the device through the proxy, and closing resets
  // the buffer that was given to Open.
  FakeNimbrel proxy;
  FrameBuffer frames;
};

// ---- Size and rate choices -------------------------------------------------------------

struct SizeCase {
  const char* name;
  std::vector<NimbrelFrameSize> sizes;
  NimbrelFrameSize wanted;
  NimbrelFrameSize expected;
};

class NearestSizeTest : public CaptureSourceTest, public ::testing::WithParamInterface<SizeCase> {};

// A later entry replaces the best so far only when it is strictly nearer in width and in height.
// For 320x288, the entry 320x240 is off by 0 and 48; 352x288 is off by 32 and 0, so it loses on
// width.
TEST_P(NearestSizeTest, ChoosesTheEntryNearerInBothDimensions) {
  const SizeCase& c = GetParam();
  auto source = OpenWithSizes(c.sizes, c.wanted.width, c.wanted.height);
  int32_t w = 0, h = 0;
  ASSERT_EQ(source->FindNearestSize(c.wanted.width, c.wanted.height, &w, &h), S_OK);
  EXPECT_EQ(w, c.expected.width);
  EXPECT_EQ(h, c.expected.height);
  // The device was given the same choice while opening.
  proxy.ClearCalls();
  // The calls of the first opening were cleared by the helper, so the device is opened a second
  // time to see which size it is given.
  ASSERT_EQ(source->Close(), S_OK);
  ASSERT_EQ(source->Open(&frames), S_OK);
  const std::string set = "SetProperty(6," + std::to_string(w) + "x" + std::to_string(h) + ")";
  const Calls calls = proxy.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), set), calls.end()) << set;
}

// Some results look odd but are the rule at work: for 320x480 the exact second entry loses to
// 640x480, because both are off by 0 in height and equal is not nearer. In the case of the huge
// sizes no entry comes under the starting distance, so entry zero is taken although the second is
// nearer.
INSTANTIATE_TEST_SUITE_P(
    Cases, NearestSizeTest,
    ::testing::Values(
        SizeCase{
            "WiderButNotNearerInWidthLoses", {{640, 480}, {320, 240}, {352, 288}}, {320, 288}, {320, 240}},
        SizeCase{"SingleSmallSizeIsTaken", {{160, 120}}, {1280, 1024}, {160, 120}},
        SizeCase{"ExactMatchWins", {{640, 480}, {320, 240}, {1280, 720}}, {1280, 720}, {1280, 720}},
        SizeCase{"TieKeepsTheEarlierEntry", {{300, 240}, {340, 240}}, {320, 240}, {300, 240}},
        SizeCase{"TieKeepsTheEarlierEntryReversed", {{340, 240}, {300, 240}}, {320, 240}, {340, 240}},
        SizeCase{"EqualHeightDistanceDoesNotBeat", {{640, 480}, {320, 480}}, {320, 480}, {640, 480}},
        SizeCase{"NothingWithinTheStartDistanceGivesEntryZero",
                 {{100000, 100000}, {90000, 90000}},
                 {0, 0},
                 {100000, 100000}},
        SizeCase{"ZeroSizesAreOrdinaryEntries", {{0, 0}, {640, 480}}, {640, 480}, {640, 480}}),
    [](const ::testing::TestParamInfo<SizeCase>& test) { return std::string(test.param.name); });

TEST_F(CaptureSourceTest, NoSizesListedMeansNoNearestSizeAndNoSizeProperty) {
  proxy.sizes.clear();
  auto source = Make();
  ASSERT_EQ(source->Open(&frames), S_OK);
  int32_t w = 0, h = 0;
  EXPECT_EQ(source->FindNearestSize(320, 240, &w, &h), E_FAIL);
  // rfind with position 0 tests for a prefix; npos means that the call does not set property 6,
  // the frame size.
  for (const std::string& call : proxy.Calls()) EXPECT_EQ(call.rfind("SetProperty(6", 0), std::string::npos);
  int32_t ww = 640, wh = 480;
  EXPECT_EQ(source->SetOutputSize(&ww, &wh), E_FAIL);
}

struct RateCase {
  const char* name;
  std::vector<double> rates;
  const char* expectedSet;  // null: no rate set
};

class FrameRateTest : public CaptureSourceTest, public ::testing::WithParamInterface<RateCase> {};

// The listed rate with the smallest distance from 15 is set, and an equal distance does not
// replace an earlier entry. Among 30, 20 and 10 the distances are 15, 5 and 5, so 20 is set.
TEST_P(FrameRateTest, SetsTheRateNearestFifteenWithinTheWindow) {
  const RateCase& c = GetParam();
  proxy.rates = c.rates;
  proxy.requiredForConfigured = {kPropFrameRate};
  auto source = Make();
  ASSERT_EQ(source->Open(&frames), S_OK);
  Calls sets;
  for (const std::string& call : proxy.Calls()) {
    // Property 7 is the frame rate; the list calls for it are left out here.
    if (call.rfind("SetProperty(7,", 0) == 0) sets.push_back(call);
  }
  if (c.expectedSet == nullptr) {
    EXPECT_TRUE(sets.empty());
  } else {
    EXPECT_EQ(sets, Calls{std::string("SetProperty(7,") + c.expectedSet + ")"});
  }
}

// A lone 200 is 185 away from 15, outside the window, and is set only as the first entry. In the
// pair, 110 is 95 away and beats it on distance.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameRateTest,
    ::testing::Values(RateCase{"FifteenAmongThree", {30.0, 15.0, 7.5}, "15"},
                      RateCase{"NoneWithinTheWindowTakesTheFirst", {200.0}, "200"},
                      RateCase{"TieKeepsTheEarlier", {30.0, 20.0, 10.0}, "20"},
                      RateCase{"JustInsideTheWindowBeatsTheFirst", {200.0, 110.0}, "110"},
                      RateCase{"NoRateListedSetsNothing", {}, nullptr}),
    [](const ::testing::TestParamInfo<RateCase>& test) { return std::string(test.param.name); });

TEST_F(CaptureSourceTest, FrameRateFollowsWhatTheDeviceReportsAfterTheChoice) {
  {
    // With the rate not among the required properties, none is set or read back, and the initial
    // 30 stays.
    proxy.requiredForConfigured = {kPropHostWindow, kPropFrameSize};  // no rate required
    auto source = Make();
    ASSERT_EQ(source->Open(&frames), S_OK);
    EXPECT_EQ(source->GetFrameRate(), 30.0);
  }
  proxy.requiredForConfigured = {kPropFrameRate};
  {
    // The distances from 15 are 15 and 7.5, so 7.5 is set and then read back from the device.
    proxy.rates = {30.0, 7.5};
    auto source = Make();
    EXPECT_EQ(source->GetFrameRate(), 30.0);  // before Open
    ASSERT_EQ(source->Open(&frames), S_OK);
    EXPECT_EQ(source->GetFrameRate(), 7.5);
  }
  {
    // The same rates are still listed, but the chosen one cannot be read back, so the source
    // reports 15 instead of 7.5.
    proxy.rateReadable = false;
    auto source = Make();
    ASSERT_EQ(source->Open(&frames), S_OK);
    EXPECT_EQ(source->GetFrameRate(), 15.0);
  }
}

// ---- The opening sequence ----------------------------------------------------------------

TEST_F(CaptureSourceTest, OpenWalksTheDeviceThroughItsStatesInOrder) {
  proxy.sizes = {{640, 480}, {320, 240}};
  // Neither listed size matches: 640x480 is off by 288 and 192, 320x240 by 32 and 48, so the
  // device is set to 320x240.
  auto source = Make(352, 288);
  ASSERT_EQ(source->SetEventCallback(kCallback), S_OK);
  ASSERT_EQ(source->Open(&frames), S_OK);
  // Lists are fetched in two calls, the count and then the array. The device goes through state
  // 0x2, where sizes are listed, to 0x8000, which needs the required properties set first, and
  // last gets the running flag added to the state just read.
  const Calls expected = {
      "GetState",
      "ListRequired(0x2,count)",
      "SetState(0x2)",
      "ListValues(6,count)",
      "ListValues(6,array)",
      "ListRequired(0x8000,count)",
      "ListRequired(0x8000,array)",
      "SetProperty(1,window=7)",
      "SetProperty(6,320x240)",
      "ListValues(7,count)",
      "ListValues(7,array)",
      "SetProperty(7,15)",
      "GetProperty(7)",
      "SetProperty(40,callback=4660,window=7)",
      "SetState(0x8000)",
      "GetState",
      "SetState(0x1008000)",
  };
  EXPECT_EQ(proxy.Calls(), expected);
  EXPECT_EQ(proxy.lastDev, source->Descriptor());
  EXPECT_EQ(proxy.state, kProxyStateConfigured | kProxyFlagRunning);
  // The first buffer has the wanted size, not the chosen one.
  EXPECT_EQ(frames.pixelHeader.width, 352);
  EXPECT_EQ(frames.pixelHeader.height, 288);
  EXPECT_EQ(frames.pixelHeader.bytesPerPixel, 3);
  EXPECT_EQ(frames.pixelHeader.stride, 352 * 3);
  EXPECT_EQ(frames.pixelHeader.rowOrderTag, kBottomUpTag);
  // Three bytes a pixel and no padding between rows: 352 * 3 = 1056 bytes a row, 304128 in all.
  EXPECT_EQ(frames.capacity, 352u * 288u * 3u);
  EXPECT_EQ(frames.imageDescriptor->layoutFlag, 0);
  EXPECT_EQ(frames.imageDescriptor->formatTag, kDefaultFormatTag);
  EXPECT_EQ(frames.imageDescriptor->width, 352);
}

TEST_F(CaptureSourceTest, UnknownCodesAndFailingPropertiesDoNotStopTheOpening) {
  // Properties are set in the order of this list. Code 99 is passed over without a call, and the
  // refused window property does not keep the frame size after it from being set.
  proxy.requiredForConfigured = {99, kPropHostWindow, kPropEventCallback, kPropFrameSize};
  proxy.FailOn("SetProperty(1,window=7)", kDeviceError);
  auto source = Make();
  ASSERT_EQ(source->SetEventCallback(0), E_FAIL);  // nothing stored: code 40 is skipped
  ASSERT_EQ(source->Open(&frames), S_OK);
  const Calls expected = {"GetState",
                          "ListRequired(0x2,count)",
                          "SetState(0x2)",
                          "ListValues(6,count)",
                          "ListValues(6,array)",
                          "ListRequired(0x8000,count)",
                          "ListRequired(0x8000,array)",
                          "SetProperty(1,window=7)",
                          "SetProperty(6,320x240)",
                          "SetState(0x8000)",
                          "GetState",
                          "SetState(0x1008000)"};
  EXPECT_EQ(proxy.Calls(), expected);
}

// One call of the opening that fails, and what must hold afterwards: the proxy's state, the last
// call recorded, and whether a nearest size can still be found.
struct FailingStep {
  const char* call;
  uint64_t stateLeft;
  const char* lastCall;
  bool sizesKept;
};

class OpenFailureTest : public CaptureSourceTest, public ::testing::WithParamInterface<FailingStep> {};

TEST_P(OpenFailureTest, ReturnsTheProxyResultAndLeavesTheDocumentedState) {
  const FailingStep& step = GetParam();
  proxy.FailOn(step.call, kDeviceError);
  auto source = Make();
  EXPECT_EQ(source->Open(&frames), kDeviceError);
  EXPECT_EQ(proxy.state, step.stateLeft);
  // Must be read while the source is alive, since its destructor adds a GetState.
  EXPECT_EQ(proxy.Calls().back(), step.lastCall);
  EXPECT_EQ(frames.pixelHeader.pixels, nullptr);  // no buffer was set up
  int32_t w = 0, h = 0;
  EXPECT_EQ(Succeeded(source->FindNearestSize(320, 240, &w, &h)), step.sizesKept);
}

// How far the opening got decides what is left. A failure while listing the second set of
// requirements leaves the device in state 2, with no release, whereas a failed change to 0x8000 or
// to running is followed by SetState(0x0). The sizes are gone in each case, even where they had
// been listed already.
INSTANTIATE_TEST_SUITE_P(
    Steps, OpenFailureTest,
    ::testing::Values(FailingStep{"ListRequired(0x2,count)", 0, "ListRequired(0x2,count)", false},
                      FailingStep{"SetState(0x2)", 0, "SetState(0x2)", false},
                      FailingStep{"ListRequired(0x8000,count)", 2, "ListRequired(0x8000,count)", false},
                      FailingStep{"SetState(0x8000)", 0, "SetState(0x0)", false},
                      FailingStep{"SetState(0x1008000)", 0, "SetState(0x0)", false}));

TEST_F(CaptureSourceTest, AFailedSizeListLeavesTheDeviceWithoutSizes) {
  // Sizes are optional: when their count fails, the array is not asked for and the opening goes
  // on.
  proxy.FailOn("ListValues(6,count)", kDeviceError);
  auto source = Make();
  ASSERT_EQ(source->Open(&frames), S_OK);
  for (const std::string& call : proxy.Calls()) EXPECT_NE(call, "ListValues(6,array)");
  int32_t w = 0, h = 0;
  EXPECT_EQ(source->FindNearestSize(320, 240, &w, &h), E_FAIL);
}

// ---- Closing, stopping and the dialog ----------------------------------------------------

TEST_F(CaptureSourceTest, CloseClearsTheRunningFlagThenReleasesAndResetsTheBuffer) {
  auto source = Make();
  ASSERT_EQ(source->Open(&frames), S_OK);
  proxy.ClearCalls();
  EXPECT_EQ(source->Close(), S_OK);
  // The running flag is taken off first, leaving 0x8000, and only then is the device released with
  // 0.
  EXPECT_EQ(proxy.Calls(), (Calls{"GetState", "SetState(0x8000)", "SetState(0x0)"}));
  EXPECT_EQ(frames.pixelHeader.pixels, nullptr);
  proxy.ClearCalls();
  EXPECT_EQ(source->Close(), S_OK);  // released already: only the state is read
  EXPECT_EQ(proxy.Calls(), Calls{"GetState"});
  proxy.ClearCalls();
  source.reset();  // the destructor closes
  EXPECT_EQ(proxy.Calls(), Calls{"GetState"});
}

TEST_F(CaptureSourceTest, StopReleasesTheDeviceAndPassesTheResultOn) {
  auto source = Make();
  ASSERT_EQ(source->Open(&frames), S_OK);
  // Stop ends in the same release call as Close, but here its failure has to reach the caller.
  proxy.FailOn("SetState(0x0)", kDeviceError);
  EXPECT_EQ(source->Stop(), kDeviceError);
  EXPECT_EQ(source->Run(), S_OK);
  EXPECT_EQ(source->Pause(), S_OK);
  EXPECT_EQ(source->Seek(1000), E_FAIL);
}

TEST_F(CaptureSourceTest, TheDialogNeedsAConfiguredDevice) {
  auto source = Make();
  const HostWindow parent = 99;
  // The state is checked before the dialog is asked for, so an unopened device sees a single
  // GetState.
  EXPECT_EQ(source->ShowSetupDialog(&parent), E_FAIL);
  EXPECT_EQ(proxy.Calls(), Calls{"GetState"});
  ASSERT_EQ(source->Open(&frames), S_OK);
  proxy.ClearCalls();
  // The dialog's own result, even E_NOTIMPL, is returned unchanged.
  proxy.FailOn("ShowDialog(13,parent=99)", E_NOTIMPL);
  EXPECT_EQ(source->ShowSetupDialog(&parent), E_NOTIMPL);
  EXPECT_EQ(proxy.Calls(), (Calls{"GetState", "ShowDialog(13,parent=99)"}));
  EXPECT_EQ(source->ShowSetupDialog(nullptr), E_POINTER);
}

TEST_F(CaptureSourceTest, ConstantAnswersAndIdentity) {
  auto source = Make();
  // Starts at 5 so that a position of 0 proves the call wrote it.
  int32_t value = 5;
  EXPECT_EQ(source->GetPosition(&value), S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(source->GetDuration(&value), S_OK);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(source->GetKind(), kSourceCaptureDevice);

  SourceDescriptor same = DeviceDescriptor(1);
  const int32_t otherKind = kSourceMediaFile;
  EXPECT_NE(source->IsSameSource(&otherKind, &same), 0);  // the kind is not read
  // One flipped bit in the tail is enough to differ, so the comparison must cover more than the
  // device area.
  same.deviceTail[7] ^= 1;
  EXPECT_EQ(source->IsSameSource(&otherKind, &same), 0);
  EXPECT_EQ(source->IsSameSource(&otherKind, nullptr), 0);

  HRESULT status = S_OK;
  // A constructor has no result to return, so a missing descriptor is reported through the status.
  // The object exists all the same and is destroyed normally.
  CaptureDeviceSource nameless(nullptr, nullptr, 320, 240, &status);
  EXPECT_EQ(status, E_FAIL);
}

// ---- Frame reads -------------------------------------------------------------------------

TEST_F(CaptureSourceTest, SteadyReadsReuseTheBuffer) {
  auto source = Make();
  ASSERT_EQ(source->Open(&frames), S_OK);
  // Kept to show that reads of an unchanged size allocate nothing.
  const uint8_t* pixels = frames.pixelHeader.pixels;
  proxy.ClearCalls();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(source->ReadFrame(&frames), S_OK);
  EXPECT_EQ(proxy.Calls(), (Calls{"ReadData(15)", "ReadData(15)", "ReadData(15)"}));
  EXPECT_EQ(frames.pixelHeader.pixels, pixels);
  EXPECT_EQ(frames.pixelHeader.pixels[0], 0x5A);
  EXPECT_EQ(frames.pixelHeader.rowOrderTag, kBottomUpTag);
  EXPECT_EQ(frames.imageDescriptor->displayWidth, 320);
  EXPECT_EQ(frames.imageDescriptor->displayHeight, 240);
  EXPECT_EQ(frames.imageDescriptor->pixelHeader, &frames.pixelHeader);
  EXPECT_EQ(source->ReadFrame(nullptr), E_FAIL);
}

TEST_F(CaptureSourceTest, ALargerFrameCostsExactlyOneReallocationAndOneSecondRead) {
  auto source = Make();
  ASSERT_EQ(source->Open(&frames), S_OK);
  // Needs 640 * 480 * 3 = 921600 bytes where the buffer has 230400. The first read reveals the new
  // size, the buffer is laid out again, and the second read fetches the pixels.
  proxy.frames = {FakeNimbrel::Frame{640, 480, 24, 0, 0, 0x11, S_OK}};
  proxy.ClearCalls();
  const uint8_t* before = frames.pixelHeader.pixels;
  ASSERT_EQ(source->ReadFrame(&frames), S_OK);
  EXPECT_EQ(proxy.Calls(), (Calls{"ReadData(15)", "ReadData(15)"}));
  const uint8_t* after = frames.pixelHeader.pixels;
  EXPECT_NE(after, before);
  EXPECT_EQ(frames.capacity, 640u * 480u * 3u);
  EXPECT_EQ(frames.pixelHeader.width, 640);
  EXPECT_EQ(frames.pixelHeader.height, 480);
  EXPECT_EQ(frames.pixelHeader.stride, 640 * 3);
  EXPECT_EQ(frames.imageDescriptor->width, 640);
  // The last byte of the new buffer, showing that the second read filled it to the end.
  EXPECT_EQ(frames.pixelHeader.pixels[640 * 480 * 3 - 1], 0x11);
  // The next frame of that size fits the new buffer.
  proxy.ClearCalls();
  // The fake goes on giving the last frame in its list, so this read gets 640x480 again.
  ASSERT_EQ(source->ReadFrame(&frames), S_OK);
  EXPECT_EQ(proxy.Calls(), Calls{"ReadData(15)"});
  EXPECT_EQ(frames.pixelHeader.pixels, after);
}

TEST_F(CaptureSourceTest, ASmallerFrameIsReadAgainIntoABufferOfItsSize) {
  auto source = Make();
  ASSERT_EQ(source->Open(&frames), S_OK);
  // The picture would fit the larger buffer, yet the buffer is laid out anew, so capacity and
  // header match the frame exactly: 57600 bytes.
  proxy.frames = {FakeNimbrel::Frame{160, 120, 24, 0, 0, 0x22, S_OK}};
  proxy.ClearCalls();
  ASSERT_EQ(source->ReadFrame(&frames), S_OK);
  EXPECT_EQ(proxy.Calls(), (Calls{"ReadData(15)", "ReadData(15)"}));
  EXPECT_EQ(frames.pixelHeader.width, 160);
  EXPECT_EQ(frames.capacity, 160u * 120u * 3u);
}

TEST_F(CaptureSourceTest, TopDownRowsAndAspectAreReported) {
  auto source = Make();
  ASSERT_EQ(source->Open(&frames), S_OK);
  const uint8_t* before = frames.pixelHeader.pixels;
  // A negative height means rows stored top-down. The byte count is unchanged, so one read is
  // enough and the buffer stays; only the row order tag differs. The 16 and 9 are the aspect and
  // become the display size.
  proxy.frames = {FakeNimbrel::Frame{320, -240, 24, 16, 9, 0x33, S_OK}};
  proxy.ClearCalls();
  ASSERT_EQ(source->ReadFrame(&frames), S_OK);
  EXPECT_EQ(proxy.Calls(), Calls{"ReadData(15)"});
  EXPECT_EQ(frames.pixelHeader.pixels, before);
  EXPECT_EQ(frames.pixelHeader.rowOrderTag, 0u);
  EXPECT_EQ(frames.imageDescriptor->displayWidth, 16);
  EXPECT_EQ(frames.imageDescriptor->displayHeight, 9);
}

TEST_F(CaptureSourceTest, FailedReadsAndImpossibleFramesGiveNoPicture) {
  auto source = Make();
  ASSERT_EQ(source->Open(&frames), S_OK);
  proxy.frames = {FakeNimbrel::Frame{320, 240, 24, 0, 0, 0, kDeviceError}};
  EXPECT_EQ(source->ReadFrame(&frames), kDeviceError);
  proxy.frames = {FakeNimbrel::Frame{}};
  EXPECT_EQ(source->ReadFrame(&frames), S_OK);

  // A frame that changes again between the two reads: the second read's answer stands, in
  // the buffer laid out for the first; the next read re-negotiates for the new size.
  proxy.frames = {FakeNimbrel::Frame{160, 120, 24, 0, 0, 1, S_OK},
                  FakeNimbrel::Frame{120, 160, 24, 0, 0, 2, S_OK}};
  // Both frames take 57600 bytes, so the second one fits the memory laid out for 160x120, although
  // the header then still describes the first.
  proxy.ClearCalls();
  EXPECT_EQ(source->ReadFrame(&frames), S_OK);
  EXPECT_EQ(proxy.Calls(), (Calls{"ReadData(15)", "ReadData(15)"}));
  EXPECT_EQ(frames.pixelHeader.width, 160);
  EXPECT_EQ(frames.pixelHeader.height, 120);
  EXPECT_EQ(frames.capacity, 160u * 120u * 3u);
  EXPECT_EQ(frames.pixelHeader.pixels[0], 2);
  proxy.ClearCalls();
  EXPECT_EQ(source->ReadFrame(&frames), S_OK);
  EXPECT_EQ(proxy.Calls(), (Calls{"ReadData(15)", "ReadData(15)"}));
  EXPECT_EQ(frames.pixelHeader.width, 120);
  EXPECT_EQ(frames.pixelHeader.height, 160);

  // A frame whose size cannot be laid out leaves the buffer without pixels.
  proxy.frames = {FakeNimbrel::Frame{-320, 240, 24, 0, 0, 0, S_OK}};
  // This failure is the source's own: the proxy's read succeeded, but a negative width cannot be
  // laid out.
  EXPECT_EQ(source->ReadFrame(&frames), E_FAIL);
  EXPECT_EQ(frames.pixelHeader.pixels, nullptr);
  // ... and the next good frame is read into fresh memory.
  proxy.frames = {FakeNimbrel::Frame{}};
  EXPECT_EQ(source->ReadFrame(&frames), S_OK);
  EXPECT_NE(frames.pixelHeader.pixels, nullptr);
}

// ---- Output size -------------------------------------------------------------------------

TEST_F(CaptureSourceTest, TheSizeInUseNeedsNoReopening) {
  auto source = OpenWithSizes({{640, 480}, {320, 240}});
  int32_t w = 330, h = 250;  // nearest: (320, 240), the size in use
  EXPECT_EQ(source->SetOutputSize(&w, &h), S_OK);
  // When nothing has to change, the caller's wish is left as it was, not rounded to the size in
  // use.
  EXPECT_EQ(w, 330);
  EXPECT_EQ(h, 250);
  EXPECT_TRUE(proxy.Calls().empty());
}

TEST_F(CaptureSourceTest, ANewSizeClosesAndReopensAtTheNearestSize) {
  auto source = OpenWithSizes({{640, 480}, {320, 240}});
  // 640x480 is off by 40 and 20, 320x240 by 280 and 260, so the larger entry is chosen and written
  // back to the caller.
  int32_t w = 600, h = 500;
  EXPECT_EQ(source->SetOutputSize(&w, &h), S_OK);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  const Calls calls = proxy.Calls();
  ASSERT_GE(calls.size(), 4u);
  // Three calls of closing, then the GetState with which an opening begins.
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + 4),
            (Calls{"GetState", "SetState(0x8000)", "SetState(0x0)", "GetState"}));
  EXPECT_EQ(calls.back(), "SetState(0x1008000)");
  // No buffer is passed to SetOutputSize: the source goes on using the one given to Open, which
  // therefore has to outlive it.
  EXPECT_EQ(frames.pixelHeader.width, 640);
  EXPECT_EQ(frames.capacity, 640u * 480u * 3u);
  int32_t gw = 0, gh = 0;
  EXPECT_EQ(source->GetOutputSize(&gw, &gh), S_OK);
  EXPECT_EQ(gw, 640);
  EXPECT_EQ(gh, 480);
  EXPECT_EQ(source->SetOutputSize(nullptr, &h), E_POINTER);
}

TEST_F(CaptureSourceTest, AReopeningThatFailsIsReported) {
  auto source = OpenWithSizes({{640, 480}, {320, 240}});
  // Set after the first opening succeeded, so only the reopening fails. The device ends up
  // released; the earlier size is not brought back.
  proxy.FailOn("SetState(0x1008000)", kDeviceError);
  int32_t w = 640, h = 480;
  EXPECT_EQ(source->SetOutputSize(&w, &h), kDeviceError);
  EXPECT_EQ(proxy.state, 0u);
}

TEST_F(CaptureSourceTest, WithoutAProxyEveryDeviceStepFails) {
  // Declared before the source, so the table is still absent when the source's destructor runs.
  ScopedComponent<NimbrelApi> none(nullptr);
  auto source = Make();
  EXPECT_EQ(source->Open(&frames), E_FAIL);
  EXPECT_EQ(source->ReadFrame(&frames), E_FAIL);
  // With no proxy there is nothing to release, so closing counts as done.
  EXPECT_EQ(source->Close(), S_OK);
}

}  // namespace

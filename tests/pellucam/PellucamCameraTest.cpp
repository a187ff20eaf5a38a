// The shared-memory camera in one process, on every platform: the driver's entries, clients
// reading frames and the camera's repeats, readers racing the producer, forged segments.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "components/pellucam/PellucamClient.h"
#include "components/pellucam/PellucamLayout.h"
#include "components/pellucam/ProducerHold.h"
#include "compositing/FrameBuffer.h"
#include "output/VirtualCameraOutput.h"
#include "platform/ComponentTable.h"
#include "platform/Pellucam.h"
#include "platform/SharedMemory.h"
#include "tests/pellucam/CameraTestSupport.h"
#include "tests/support/OwnNamespace.h"

namespace {

// The inner scope destroys the client before the second count, so that count shows what its
// destructor released, with no waiting or polling in between.
TEST_F(CameraTest, AClientThatClosesStopsCountingAtOnce) {
  {
    auto client = PellucamClient::Open();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(Clients(), 1);
    EXPECT_TRUE(Formats().empty());  // connected, but it asked for no size yet
  }
  EXPECT_EQ(Clients(), 0);
}

// Publishes `frame` (bottom-up, 32 bits) once, stating the frame interval `timePerFrame`.
HRESULT PushOnce(FrameBuffer& frame, int64_t timePerFrame) {
  VideoFormatRecord format{};
  format.bmiHeader.biWidth = frame.pixelHeader.width;
  format.bmiHeader.biHeight = frame.pixelHeader.height;
  format.bmiHeader.biBitCount = 32;
  format.AvgTimePerFrame = timePerFrame;
  // The whole capacity is given as the byte count, and the entry takes whole rows only: a 32 by 16
  // frame gives 2048 bytes, 128 for each of the 16 rows.
  return PellucamSetImageData(&format, frame.pixelHeader.pixels, frame.capacity);
}

TEST_F(CameraTest, AClientThatOpensLateGetsTheCurrentFrameAtOnce) {
  FrameBuffer frame(32, 16);
  FillFrame(frame, 1);
  ASSERT_EQ(PushOnce(frame, kMaxTimePerFrame), S_OK);  // no repeat comes within this test
  auto client = PellucamClient::Open();
  ASSERT_NE(client, nullptr);
  // With a timeout of 0 this is a poll. It can succeed only because the push before the client
  // opened already counts as a delivery.
  EXPECT_EQ(client->WaitDelivery(0, 0), S_OK);
  std::vector<uint8_t> buffer(PellucamClient::MaxFrameBytes());
  PellucamFrameInfo info{};
  ASSERT_EQ(client->ReadFrame(buffer.data(), buffer.size(), &info), S_OK);
  EXPECT_EQ(info.frameNumber, 1u);
  // A repeat would raise the delivery number and leave the frame number at 1. Both are 1 here
  // because the longest interval keeps repeats away until the test is over.
  EXPECT_EQ(info.delivery, 1u);
  EXPECT_EQ(info.timePerFrame, kMaxTimePerFrame);
  EXPECT_TRUE(FrameCarries(buffer.data(), info.byteCount, 1));
}

TEST_F(CameraTest, AConsumerIsHandedTheFrameWhereItLiesInTheCamerasMemory) {
  auto client = PellucamClient::Open();
  ASSERT_NE(client, nullptr);
  // The callback is a lambda without captures, so whatever it finds out has to travel through the
  // context pointer into this struct.
  struct Seen {
    int calls = 0;
    bool carries = false;
  } seen;
  auto consume = [](void* context, const uint8_t* pixels, const PellucamFrameInfo& got) {
    Seen& s = *static_cast<Seen*>(context);
    ++s.calls;
    // The pixels are checked inside the callback, while they are on loan from the camera. The
    // result is assigned and not accumulated, so if a race made the reader call again, the last
    // call would decide.
    s.carries = FrameCarries(pixels, got.byteCount, 2);
  };
  PellucamFrameInfo info{};
  EXPECT_EQ(client->ReadFrameWith(consume, &seen, &info), S_FALSE) << "nothing published yet";
  // The callback must not run when there is no frame, since it would have no pixels to look at.
  EXPECT_EQ(seen.calls, 0);
  FrameBuffer frame(32, 16);
  FillFrame(frame, 2);
  ASSERT_EQ(PushOnce(frame, kMaxTimePerFrame), S_OK);
  ASSERT_EQ(client->ReadFrameWith(consume, &seen, &info), S_OK);
  EXPECT_EQ(seen.calls, 1) << "no producer raced it";
  EXPECT_TRUE(seen.carries);
  EXPECT_EQ(info.width, 32);
  EXPECT_EQ(info.byteCount, 32u * 16u * 4u);
  // A frame is available by now, so the missing callback is the one thing left to refuse.
  EXPECT_EQ(client->ReadFrameWith(nullptr, &seen, &info), E_POINTER);
}

// A still picture: one frame pushed, and the camera goes on delivering it at its rate.
TEST_F(CameraTest, TheNewestFrameIsDeliveredAgainAtTheCameraRateWhileNothingNewComes) {
  constexpr int64_t kInterval = 500000;  // 50 ms: 20 frames a second
  FrameBuffer frame(64, 48);
  FillFrame(frame, 1);
  ASSERT_EQ(PushOnce(frame, kInterval), S_OK);
  auto client = PellucamClient::Open();
  ASSERT_NE(client, nullptr);
  // The frame number must stay at 1 while deliveries add up; that is what tells a repeat from a
  // newly published frame.
  const int deliveries = CountDeliveries(*client, 1000, [&](const PellucamFrameInfo& info, const uint8_t*) {
    EXPECT_EQ(info.frameNumber, 1u);
    EXPECT_EQ(info.timePerFrame, kInterval);
  });
  // About 20 in the second; generous bounds for a loaded machine.
  EXPECT_GE(deliveries, 8);
  // The upper bound catches a camera that repeats too fast: at twice the stated rate there would
  // be about 40 deliveries.
  EXPECT_LE(deliveries, 30);
}

TEST_F(CameraTest, AReaderRacingTheProducerNeverSeesATornFrame) {
  FrameBuffer frame(320, 240);
  const VideoFormatRecord format = FrameFormat(320, 240);
  // Each round fills the frame from its own number k before publishing it, so a read that mixed
  // the pixels of two rounds would not match a single number.
  EXPECT_EQ(RaceAReader([&](uint32_t k) {
              FillFrame(frame, k);
              return PellucamSetImageData(&format, frame.pixelHeader.pixels, frame.capacity);
            }),
            0);
}

TEST_F(CameraTest, ClientsSeeTheCameraClose) {
  auto client = PellucamClient::Open();
  ASSERT_NE(client, nullptr);
  // Nothing has been published, so the wait runs out after 10 ms. A timeout is S_FALSE, which
  // callers must tell apart from the E_FAIL of a closed camera below.
  EXPECT_EQ(client->WaitFrame(0, 10), S_FALSE);
  PellucamClose();
  EXPECT_TRUE(client->CameraClosed());
  EXPECT_EQ(client->WaitFrame(0, 1000), E_FAIL);
  EXPECT_EQ(PellucamClient::Open(), nullptr);
  // A closed camera reports an error here and not a count of 0, which would look like an open
  // camera that nobody is using.
  EXPECT_LT(Clients(), 0);
}

TEST_F(CameraTest, ASmallBufferGetsTheFrameSizeAndNoBytes) {
  auto client = PellucamClient::Open();
  ASSERT_NE(client, nullptr);
  PellucamFrameInfo info{};
  uint8_t small[16] = {};
  // Without a frame there is no size to compare with, so the answer is S_FALSE even though 16
  // bytes could hold hardly any picture.
  EXPECT_EQ(client->ReadFrame(small, sizeof(small), &info), S_FALSE);  // nothing published yet
  FrameBuffer frame(8, 8);
  VirtualCameraOutput output;
  ASSERT_EQ(output.Open(), 1);
  ASSERT_EQ(output.PushFrame(&frame), S_OK);
  EXPECT_EQ(client->ReadFrame(small, sizeof(small), &info), E_NOT_SUFFICIENT_BUFFER);
  // The info is filled in although the read was refused, so a caller can learn the size it needs,
  // here 256 bytes, and try again with a larger buffer.
  EXPECT_EQ(info.byteCount, 8u * 8u * 4u);
  // The buffer is still too small, yet the answer is E_POINTER: the null info is found before the
  // size is compared.
  EXPECT_EQ(client->ReadFrame(small, sizeof(small), nullptr), E_POINTER);
}

TEST_F(CameraTest, ClientSizesTheCameraCannotCarryAreRefused) {
  auto client = PellucamClient::Open();
  ASSERT_NE(client, nullptr);
  // The first element names the pair type, which lets the others be bare braces. 4097 by 1 needs
  // just 16388 bytes, so it is the width that rules it out. For INT32_MIN twice, the product is
  // 2^62, and times 4 bytes it wraps to 0 in 64 bits, so a check of the byte count alone would
  // pass it.
  for (auto [w, h] : {std::pair{0, 480}, {640, -1}, {4097, 1}, {1921, 1080}, {INT32_MIN, INT32_MIN}}) {
    EXPECT_EQ(client->RequestSize(w, h), E_INVALIDARG) << w << "x" << h;
  }
  EXPECT_EQ(client->RequestSize(1920, 1080), S_OK);
}

// The byte count is stated separately from the size, so that a case can make the two disagree.
struct ImageCase {
  const char* name;
  int32_t width;
  int32_t height;
  uint16_t bits;
  uint32_t bytes;
  HRESULT expected;
};

class SetImageDataTest : public CameraTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(SetImageDataTest, ChecksTheFormatAgainstTheBytes) {
  // Shared by all the cases, and larger than the largest byte count any of them states, so that
  // even a case accepted by mistake would not read past the end.
  static std::vector<uint8_t> pixels(kPellucamFrameCapacity + 64);
  VideoFormatRecord format{};
  format.bmiHeader.biWidth = GetParam().width;
  format.bmiHeader.biHeight = GetParam().height;
  format.bmiHeader.biBitCount = GetParam().bits;
  EXPECT_EQ(PellucamSetImageData(&format, pixels.data(), GetParam().bytes), GetParam().expected);
}

// The row length follows from bytes divided by height. PaddedRows has 307200 / 240 = 1280 bytes a
// row, 1200 of pixels and 80 of padding, and passes. TooFewBytes and PartRows are 4 bytes off, so
// 240 rows no longer divide them evenly. A negative height means top-down, while a negative width
// means nothing and is refused. INT32_MIN has no positive counterpart in 32 bits, so it cannot
// simply be negated.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetImageDataTest,
    ::testing::Values(ImageCase{"BottomUp", 320, 240, 32, 320 * 240 * 4, S_OK},
                      ImageCase{"TopDown", 320, -240, 32, 320 * 240 * 4, S_OK},
                      ImageCase{"PaddedRows", 300, 240, 32, 320 * 240 * 4, S_OK},
                      ImageCase{"Largest", 1920, 1080, 32, 1920 * 1080 * 4, S_OK},
                      ImageCase{"NotThirtyTwoBits", 320, 240, 24, 320 * 240 * 3, E_INVALIDARG},
                      ImageCase{"TooFewBytes", 320, 240, 32, 320 * 240 * 4 - 4, E_INVALIDARG},
                      ImageCase{"PartRows", 320, 240, 32, 320 * 240 * 4 + 4, E_INVALIDARG},
                      ImageCase{"TooLarge", 2048, 2048, 32, kPellucamFrameCapacity, E_INVALIDARG},
                      ImageCase{"NegativeWidth", -320, 240, 32, 320 * 240 * 4, E_INVALIDARG},
                      ImageCase{"MostNegativeHeight", 4, INT32_MIN, 32, 64, E_INVALIDARG},
                      ImageCase{"ZeroSize", 0, 0, 32, 0, E_INVALIDARG}),
    [](const ::testing::TestParamInfo<ImageCase>& test) { return std::string(test.param.name); });

TEST_F(CameraTest, EntriesRefuseNullPointersAndAClosedCamera) {
  uint32_t count = 0;
  EXPECT_EQ(PellucamGetActualOutputVideoFormatList(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(PellucamUsingCheck(nullptr), E_POINTER);
  VideoFormatRecord format{};
  // The format is still all zeros, which would be E_INVALIDARG by itself; E_POINTER shows that the
  // pointers are checked first.
  EXPECT_EQ(PellucamSetImageData(&format, nullptr, 4), E_POINTER);
  EXPECT_EQ(PellucamSetImageData(nullptr, reinterpret_cast<const uint8_t*>(&count), 4), E_POINTER);
  PellucamClose();
  // One pixel of 32 bits is exactly the 4 bytes of `count`, so the image is valid and the closed
  // camera is the reason left for the failure.
  format.bmiHeader.biWidth = 1;
  format.bmiHeader.biHeight = 1;
  format.bmiHeader.biBitCount = 32;
  EXPECT_EQ(PellucamSetImageData(&format, reinterpret_cast<const uint8_t*>(&count), 4), E_FAIL);
  EXPECT_LT(PellucamGetActualOutputVideoFormatList(nullptr, &count), 0);
  EXPECT_EQ(count, 0u);
}

TEST_F(CameraTest, DeviceNameNeedsRoomForItsTerminator) {
  char16_t name[64];
  ASSERT_EQ(GetPellucamDeviceName(name, 64), S_OK);
  const std::u16string text(name);
  EXPECT_EQ(text, u"Pellucam Virtual Camera");
  // The room is counted in char16_t units and includes the terminator: the name has 23, so 24 is
  // enough and 23 is not.
  EXPECT_EQ(GetPellucamDeviceName(name, text.size() + 1), S_OK);
  EXPECT_EQ(GetPellucamDeviceName(name, text.size()), E_NOT_SUFFICIENT_BUFFER);
  // The buffer still held the full name from the call before, so an empty string here shows that
  // the failing call cleared it and left no cut-off name behind.
  EXPECT_EQ(name[0], u'\0');
  EXPECT_EQ(GetPellucamDeviceName(name, 0), E_NOT_SUFFICIENT_BUFFER);
  EXPECT_EQ(GetPellucamDeviceName(nullptr, 64), E_POINTER);
}

TEST_F(CameraTest, HostileClientSlotsNeverReachTheFormatList) {
  auto memory =
      SharedMemory::Open(SharedObjectName(kPellucamSegmentName), kPellucamTotalBytes, kPellucamTotalBytes);
  ASSERT_NE(memory, nullptr);
  PellucamClientSlot* slots = SegmentClients(memory->data());
  // The size goes in before the state, so that a slot never shows as live with a size that is not
  // yet written.
  slots[0].requestedSize.store(PackSize(100000, 5));
  slots[0].state.store(kClientLive);
  slots[1].requestedSize.store(PackSize(0xFFFFFFFFu, 0xFFFFFFFFu));
  slots[1].state.store(kClientLive);
  // The size is a reasonable one on purpose: it is the unknown state alone that must keep this
  // slot out of both the list and the count.
  slots[2].requestedSize.store(PackSize(640, 480));
  slots[2].state.store(77);  // no state of ours
  EXPECT_TRUE(Formats().empty());
  EXPECT_EQ(Clients(), 2);  // live, whatever they asked for
}

// Segments under the camera's name that this build did not make are never used.
class ForgedSegmentTest : public ::testing::Test {
 protected:
  void SetUp() override { UseOwnNamespace(); }
  // The tests play the producer themselves, so the name is removed here for the next test to start
  // without a leftover segment.
  void TearDown() override { SharedMemory::Unlink(SharedObjectName(kPellucamSegmentName)); }
  // A segment laid out as a live producer lays it out, and held as it holds it, for the test
  // to spoil. The hold is null when the segment could not be made.
  struct Segment {
    std::unique_ptr<SharedMemory> memory;
    std::unique_ptr<ProducerHold> hold;  // declared last: it ends before the mapping
    uint8_t* data() const { return memory->data(); }
  };
  static Segment MakeSegment(size_t bytes = kPellucamTotalBytes) {
    Segment s;
    s.memory = SharedMemory::Create(SharedObjectName(kPellucamSegmentName), bytes);
    if (s.memory) s.hold = ProducerHold::Take(*s.memory);
    // The header is written only into a segment that is held and has room for it. A failure at
    // either earlier step leaves the hold null, so tests need to check nothing but the hold.
    if (s.hold && bytes >= kPellucamHeaderBytes) InitSegmentHeader(s.data());
    return s;
  }
};

TEST_F(ForgedSegmentTest, ForgedHeadersAreRejected) {
  struct Forgery {
    const char* name;
    void (*spoil)(PellucamHeader*);
  };
  const Forgery forgeries[] = {
      {"magic", [](PellucamHeader* h) { h->magic.store(0x12345678u); }},
      {"version", [](PellucamHeader* h) { h->version = kPellucamVersion + 1; }},
      {"frameCapacity", [](PellucamHeader* h) { h->frameCapacity = 0xFFFFFFFFu; }},
      {"pixelAreaOffset", [](PellucamHeader* h) { h->pixelAreaOffset = kPellucamTotalBytes; }},
      {"clientSlotCount", [](PellucamHeader* h) { h->clientSlotCount = 1000; }},
      {"totalBytes", [](PellucamHeader* h) { h->totalBytes = 1; }},
      {"closed", [](PellucamHeader* h) { h->producerState.store(kProducerClosed); }},
  };
  for (const Forgery& f : forgeries) {
    // Every round makes a new segment, so each refusal comes from one spoilt field and not from
    // those spoilt before it.
    const Segment segment = MakeSegment();
    ASSERT_NE(segment.hold, nullptr);
    // This client is a temporary and closes at the end of the statement, before the header is
    // spoilt.
    ASSERT_NE(PellucamClient::Open(), nullptr) << "the unspoilt segment opens";
    f.spoil(SegmentHeader(segment.data()));
    // Starting from S_OK, the status can turn negative only if Open reports the reason.
    HRESULT status = S_OK;
    EXPECT_EQ(PellucamClient::Open(&status), nullptr) << f.name;
    EXPECT_LT(status, 0) << f.name;
  }
}

TEST_F(ForgedSegmentTest, SegmentsOfTheWrongSizeOrOpenToOthersAreRejected) {
  {
    // The header is written as for a full segment, so the real size, 4096 bytes short, is what
    // gives it away.
    const Segment shorter = MakeSegment(kPellucamTotalBytes - 4096);
    ASSERT_NE(shorter.hold, nullptr);
    EXPECT_EQ(PellucamClient::Open(), nullptr);
  }
#ifndef _WIN32  // a Windows mapping has the user's own security and no mode to widen
  const Segment open = MakeSegment();
  ASSERT_NE(open.hold, nullptr);
  // Nothing but the mode changes: the size, header and hold are those of a segment that opens.
  ASSERT_EQ(fchmod(open.memory->fd(), 0666), 0);
  EXPECT_EQ(PellucamClient::Open(), nullptr);
#endif
}

TEST_F(ForgedSegmentTest, ForgedFrameRecordsFailReadsCleanly) {
  struct Forgery {
    const char* name;
    int32_t width;
    int32_t height;
    int32_t stride;
    uint32_t bytes;
    uint32_t bits;
  };
  // Most records agree with themselves except in one point, so that one check has to catch each.
  // strideBelowTheWidth states 4 * 10 = 40 bytes correctly, but 100 pixels need 400 bytes a row.
  // otherDepth has a consistent 30 * 10 = 300 bytes and fails on its depth.
  // bytesNotStrideTimesHeight states 8000 where 40 * 10 gives 400.
  const Forgery forgeries[] = {
      {"bytesPastTheSlot", 10, 10, 40, 0xFFFFFFF0u, 32}, {"bytesNotStrideTimesHeight", 10, 10, 40, 8000, 32},
      {"strideBelowTheWidth", 100, 10, 4, 40, 32},       {"negativeStride", 10, 10, -40, 400, 32},
      {"hugeSize", 100000, 100000, 400000, 0, 32},       {"otherDepth", 10, 10, 30, 300, 24},
  };
  const Segment segment = MakeSegment();
  ASSERT_NE(segment.hold, nullptr);
  // The client opens while the segment is still good, so the forged records meet the checks made
  // at each read and not those made on opening.
  auto client = PellucamClient::Open();
  ASSERT_NE(client, nullptr);
  std::vector<uint8_t> buffer(PellucamClient::MaxFrameBytes());
  PellucamFrameSlot& slot = SegmentFrames(segment.data())[1];
  for (const Forgery& f : forgeries) {
    slot.width.store(f.width);
    slot.height.store(f.height);
    slot.stride.store(f.stride);
    slot.byteCount.store(f.bytes);
    slot.bitCount.store(f.bits);
    // Announcing frame 1 sends the reader to slot 1, which has to be filled in by then.
    SegmentHeader(segment.data())->latestFrame.store(1);
    PellucamFrameInfo info{};
    EXPECT_EQ(client->ReadFrame(buffer.data(), buffer.size(), &info), E_FAIL) << f.name;
  }
  // A sequence word that never settles is given up on.
  slot.sequence.store(1);
  // This record is sound, 40 * 10 = 400 bytes, so the odd sequence value, which marks a write
  // under way, is the only cause for the read to fail.
  slot.width.store(10);
  slot.height.store(10);
  slot.stride.store(40);
  slot.byteCount.store(400);
  slot.bitCount.store(32);
  PellucamFrameInfo info{};
  EXPECT_EQ(client->ReadFrame(buffer.data(), buffer.size(), &info), E_FAIL);
  // An even value marks the slot as settled. The same client now reads the same record, so the
  // earlier failures did it no lasting harm.
  slot.sequence.store(2);
  EXPECT_EQ(client->ReadFrame(buffer.data(), buffer.size(), &info), S_OK);
}

// A producer that dies ends its hold and its mapping with it (here the test ends them as the
// system would). Its clients see it go and let go of the camera's name, so that the next
// producer makes the camera afresh: on Windows, too, where the name lives while anyone holds
// the mapping.
class ProducerHoldTest : public ForgedSegmentTest {
 protected:
  void SetUp() override {
    ForgedSegmentTest::SetUp();
    InstallRealPellucam();
  }
  void TearDown() override {
    // The camera is closed while the real entries are still installed, and the base class removes
    // the segment's name last.
    PellucamClose();
    Component<PellucamApi>::Install(nullptr);
    ForgedSegmentTest::TearDown();
  }
};

TEST_F(ProducerHoldTest, ClientsSeeTheProducerGoAndTheNextOneMakesTheCamera) {
  Segment dying = MakeSegment();
  ASSERT_NE(dying.hold, nullptr);
  auto client = PellucamClient::Open();
  ASSERT_NE(client, nullptr);
  EXPECT_FALSE(client->ProducerGone());
  EXPECT_FALSE(client->CameraClosed());
  EXPECT_LT(PellucamOpen(), 0) << "a live producer keeps the camera";
  // The hold ends before the mapping, the same order in which a Segment destroys its members.
  dying.hold.reset();
  dying.memory.reset();
  EXPECT_TRUE(client->ProducerGone());
  EXPECT_EQ(client->WaitDelivery(0, 5000), E_FAIL) << "not a timeout: the wait sees the producer go";
  // Nobody stored the closed state in the header; the client reports the camera closed because its
  // producer is gone.
  EXPECT_TRUE(client->CameraClosed());
  ASSERT_GE(PellucamOpen(), 0) << "the camera is free for the next producer";
  auto next = PellucamClient::Open();
  ASSERT_NE(next, nullptr);
  // Starting from -1, the count cannot pass unless the entry writes it. The old client object
  // still exists here, but it belongs to the old segment, so just `next` is counted.
  int32_t count = -1;
  ASSERT_EQ(PellucamUsingCheck(&count), S_OK);
  EXPECT_EQ(count, 1) << "the dead producer's client is not counted";
}

}  // namespace

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "components/pellucam/PellucamClient.h"
#include "components/pellucam/PellucamLayout.h"
#include "compositing/FrameBuffer.h"
#include "output/VirtualCameraOutput.h"
#include "platform/ComponentTable.h"
#include "platform/Futex.h"
#include "platform/NamedEvent.h"
#include "platform/Pellucam.h"
#include "platform/SharedMemory.h"
#include "tests/fakes/TestClock.h"
#include "tests/pellucam/CameraTestSupport.h"
#include "tests/pellucam/ProcessHelpers.h"

namespace {

TEST_F(CameraTest, AClientsRequestedSizeShowsInTheFormatListAndDecidesTheOutputSize) {
  Pipe ready;
  Pipe done;
  const pid_t child = ForkChild([&] {
    auto client = PellucamClient::Open();
    if (!client || client->RequestSize(640, 480) != S_OK) return 1;
    ready.Send('r');
    done.Receive(5000);
    return 0;
  });
  ASSERT_EQ(ready.Receive(5000), 'r');
  const std::vector<VideoFormatRecord> list = Formats();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].bmiHeader.biWidth, 640);
  EXPECT_EQ(list[0].bmiHeader.biHeight, 480);
  EXPECT_EQ(list[0].bmiHeader.biBitCount, 32);
  EXPECT_EQ(Clients(), 1);
  {
    VirtualCameraOutput output;
    ASSERT_EQ(output.Open(), 1);
    int32_t w = 0;
    int32_t h = 0;
    output.QueryOutputSize(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
  }  // closes the driver
  ASSERT_GE(PellucamOpen(), 0);
  done.Send('d');
  EXPECT_EQ(WaitChild(child), 0);
}

TEST_F(CameraTest, AClientThatClosesStopsCountingAtOnce) {
  {
    auto client = PellucamClient::Open();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(Clients(), 1);
    EXPECT_TRUE(Formats().empty());  // connected, but it asked for no size yet
  }
  EXPECT_EQ(Clients(), 0);
}

TEST_F(CameraTest, PushedFramesArriveIntactAndInOrder) {
  constexpr uint32_t kFrames = 12;
  Pipe ready;
  Pipe ack;
  const pid_t child = ForkChild([&] {
    auto client = PellucamClient::Open();
    if (!client) return 1;
    std::vector<uint8_t> buffer(PellucamClient::MaxFrameBytes());
    ready.Send('r');
    uint64_t last = 0;
    for (uint32_t k = 1; k <= kFrames; ++k) {
      if (client->WaitFrame(last, 5000) != S_OK) return 2;
      PellucamFrameInfo info{};
      if (client->ReadFrame(buffer.data(), buffer.size(), &info) != S_OK) return 3;
      const int32_t width = k % 2 ? 64 : 32;
      const int32_t height = k % 2 ? 48 : 16;
      if (info.frameNumber != last + 1 || info.width != width || info.height != height || !info.bottomUp ||
          info.stride != width * 4 || info.byteCount != static_cast<uint32_t>(width * height * 4)) {
        return 4;
      }
      if (!FrameCarries(buffer.data(), info.byteCount, k)) return 5;
      last = info.frameNumber;
      ack.Send('a');
    }
    return 0;
  });
  ASSERT_EQ(ready.Receive(5000), 'r');
  VirtualCameraOutput output;
  ASSERT_EQ(output.Open(), 1);
  FrameBuffer wide(64, 48);
  FrameBuffer narrow(32, 16);
  for (uint32_t k = 1; k <= kFrames; ++k) {
    FrameBuffer& frame = k % 2 ? wide : narrow;
    FillFrame(frame, k);
    ASSERT_EQ(output.PushFrame(&frame), S_OK);
    ASSERT_EQ(ack.Receive(5000), 'a') << "frame " << k;
  }
  EXPECT_EQ(WaitChild(child), 0);
}

// Publishes `frame` (bottom-up, 32 bits) once, stating the frame interval `timePerFrame`.
HRESULT PushOnce(FrameBuffer& frame, int64_t timePerFrame) {
  VideoFormatRecord format{};
  format.bmiHeader.biWidth = frame.pixelHeader.width;
  format.bmiHeader.biHeight = frame.pixelHeader.height;
  format.bmiHeader.biBitCount = 32;
  format.AvgTimePerFrame = timePerFrame;
  return PellucamSetImageData(&format, frame.pixelHeader.pixels, frame.capacity);
}

TEST_F(CameraTest, AClientThatOpensLateGetsTheCurrentFrameAtOnce) {
  FrameBuffer frame(32, 16);
  FillFrame(frame, 1);
  ASSERT_EQ(PushOnce(frame, kMaxTimePerFrame), S_OK);  // no repeat comes within this test
  auto client = PellucamClient::Open();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->WaitDelivery(0, 0), S_OK);
  std::vector<uint8_t> buffer(PellucamClient::MaxFrameBytes());
  PellucamFrameInfo info{};
  ASSERT_EQ(client->ReadFrame(buffer.data(), buffer.size(), &info), S_OK);
  EXPECT_EQ(info.frameNumber, 1u);
  EXPECT_EQ(info.delivery, 1u);
  EXPECT_EQ(info.timePerFrame, kMaxTimePerFrame);
  EXPECT_TRUE(FrameCarries(buffer.data(), info.byteCount, 1));
}

// A still picture: one frame pushed, and the camera goes on delivering it at its rate.
TEST_F(CameraTest, TheNewestFrameIsDeliveredAgainAtTheCameraRateWhileNothingNewComes) {
  constexpr int64_t kInterval = 500000;  // 50 ms: 20 frames a second
  FrameBuffer frame(64, 48);
  FillFrame(frame, 1);
  ASSERT_EQ(PushOnce(frame, kInterval), S_OK);
  auto client = PellucamClient::Open();
  ASSERT_NE(client, nullptr);
  const int deliveries = CountDeliveries(*client, 1000, [&](const PellucamFrameInfo& info, const uint8_t*) {
    EXPECT_EQ(info.frameNumber, 1u);
    EXPECT_EQ(info.timePerFrame, kInterval);
  });
  // About 20 in the second; generous bounds for a loaded machine.
  EXPECT_GE(deliveries, 8);
  EXPECT_LE(deliveries, 30);
}

TEST_F(CameraTest, AReaderRacingTheProducerNeverSeesATornFrame) {
  FrameBuffer frame(320, 240);
  const VideoFormatRecord format = FrameFormat(320, 240);
  EXPECT_EQ(RaceAReader([&](uint32_t k) {
              FillFrame(frame, k);
              return PellucamSetImageData(&format, frame.pixelHeader.pixels, frame.capacity);
            }),
            0);
}

// Records what the bracket asked of the real event.
class RecordingEvent : public NamedEvent {
 public:
  explicit RecordingEvent(std::unique_ptr<NamedEvent> real) : real_(std::move(real)) {}
  void Set() override { real_->Set(); }
  void Reset() override { real_->Reset(); }
  WaitResult Wait(uint32_t ms) override {
    const WaitResult r = real_->Wait(ms);
    waits.emplace_back(ms, r);
    return r;
  }
  static inline std::vector<std::pair<uint32_t, WaitResult>> waits;
  static std::unique_ptr<NamedEvent> Open(std::string_view name) {
    auto real = NamedEvent::Open(name);
    if (!real) return nullptr;
    return std::make_unique<RecordingEvent>(std::move(real));
  }

 private:
  std::unique_ptr<NamedEvent> real_;
};

TEST_F(CameraTest, AClientKilledHoldingTheEventCostsOneCappedWaitAndFramesGoOn) {
  auto service = NamedEvent::Create(VirtualCameraOutput::kServiceEventName, false, true);
  ASSERT_NE(service, nullptr);
  Pipe held;
  const pid_t child = ForkChild([&] {
    auto event = NamedEvent::Open(VirtualCameraOutput::kServiceEventName);
    if (!event || event->Wait(1000) != WaitResult::kSignalled) return 1;
    held.Send('h');
    for (;;) pause();
  });
  ASSERT_EQ(held.Receive(5000), 'h');
  KillChild(child);

  auto client = PellucamClient::Open();
  ASSERT_NE(client, nullptr);
  RecordingEvent::waits.clear();
  VirtualCameraOutput output(RecordingEvent::Open);
  ASSERT_EQ(output.Open(), 1);
  FrameBuffer frame(16, 16);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(output.PushFrame(&frame), S_OK);
  EXPECT_EQ(client->LatestFrameNumber(), 3u);
  ASSERT_EQ(RecordingEvent::waits.size(), 3u);
  // The dead holder costs the first frame its capped wait; the bracket's own Set then frees
  // the event for the frames after it.
  EXPECT_EQ(RecordingEvent::waits[0], std::make_pair(VirtualCameraOutput::kFrameWaitMs, WaitResult::kTimeout));
  EXPECT_EQ(RecordingEvent::waits[1].second, WaitResult::kSignalled);
  EXPECT_EQ(RecordingEvent::waits[2].second, WaitResult::kSignalled);
}

TEST_F(CameraTest, AKilledClientStopsCountingOnceItsHeartbeatIsASecondOld) {
  TestClock clock;
  Pipe ready;
  const pid_t child = ForkChild([&] {
    auto client = PellucamClient::Open();
    if (!client || client->RequestSize(800, 600) != S_OK) return 1;
    ready.Send('r');
    for (;;) pause();
  });
  ASSERT_EQ(ready.Receive(5000), 'r');
  EXPECT_EQ(Clients(), 1);
  KillChild(child);
  EXPECT_EQ(Clients(), 1);  // not yet: its last heartbeat is fresh
  EXPECT_EQ(Formats().size(), 1u);
  clock.Advance(kClientStaleMs + 1);
  EXPECT_EQ(Clients(), 0);
  EXPECT_TRUE(Formats().empty());
  // Its slot is free again.
  auto next = PellucamClient::Open();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(Clients(), 1);
}

TEST_F(CameraTest, ClientsSeeTheCameraClose) {
  auto client = PellucamClient::Open();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->WaitFrame(0, 10), S_FALSE);
  PellucamClose();
  EXPECT_TRUE(client->CameraClosed());
  EXPECT_EQ(client->WaitFrame(0, 1000), E_FAIL);
  EXPECT_EQ(PellucamClient::Open(), nullptr);
  EXPECT_LT(Clients(), 0);
}

TEST_F(CameraTest, ASmallBufferGetsTheFrameSizeAndNoBytes) {
  auto client = PellucamClient::Open();
  ASSERT_NE(client, nullptr);
  PellucamFrameInfo info{};
  uint8_t small[16] = {};
  EXPECT_EQ(client->ReadFrame(small, sizeof(small), &info), S_FALSE);  // nothing published yet
  FrameBuffer frame(8, 8);
  VirtualCameraOutput output;
  ASSERT_EQ(output.Open(), 1);
  ASSERT_EQ(output.PushFrame(&frame), S_OK);
  EXPECT_EQ(client->ReadFrame(small, sizeof(small), &info), E_NOT_SUFFICIENT_BUFFER);
  EXPECT_EQ(info.byteCount, 8u * 8u * 4u);
  EXPECT_EQ(client->ReadFrame(small, sizeof(small), nullptr), E_POINTER);
}

TEST_F(CameraTest, ClientSizesTheCameraCannotCarryAreRefused) {
  auto client = PellucamClient::Open();
  ASSERT_NE(client, nullptr);
  for (auto [w, h] : {std::pair{0, 480}, {640, -1}, {4097, 1}, {1921, 1080}, {INT32_MIN, INT32_MIN}}) {
    EXPECT_EQ(client->RequestSize(w, h), E_INVALIDARG) << w << "x" << h;
  }
  EXPECT_EQ(client->RequestSize(1920, 1080), S_OK);
}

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
  static std::vector<uint8_t> pixels(kPellucamFrameCapacity + 64);
  VideoFormatRecord format{};
  format.bmiHeader.biWidth = GetParam().width;
  format.bmiHeader.biHeight = GetParam().height;
  format.bmiHeader.biBitCount = GetParam().bits;
  EXPECT_EQ(PellucamSetImageData(&format, pixels.data(), GetParam().bytes), GetParam().expected);
}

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
    [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

TEST_F(CameraTest, EntriesRefuseNullPointersAndAClosedCamera) {
  uint32_t count = 0;
  EXPECT_EQ(PellucamGetActualOutputVideoFormatList(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(PellucamUsingCheck(nullptr), E_POINTER);
  VideoFormatRecord format{};
  EXPECT_EQ(PellucamSetImageData(&format, nullptr, 4), E_POINTER);
  EXPECT_EQ(PellucamSetImageData(nullptr, reinterpret_cast<const uint8_t*>(&count), 4), E_POINTER);
  PellucamClose();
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
  EXPECT_EQ(GetPellucamDeviceName(name, text.size() + 1), S_OK);
  EXPECT_EQ(GetPellucamDeviceName(name, text.size()), E_NOT_SUFFICIENT_BUFFER);
  EXPECT_EQ(name[0], u'\0');
  EXPECT_EQ(GetPellucamDeviceName(name, 0), E_NOT_SUFFICIENT_BUFFER);
  EXPECT_EQ(GetPellucamDeviceName(nullptr, 64), E_POINTER);
}

TEST_F(CameraTest, TheSegmentIsPrivateToTheUser) {
  const std::string name = SharedObjectName(kPellucamSegmentName);
  int fd = shm_open(name.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  struct stat st{};
  ASSERT_EQ(fstat(fd, &st), 0);
  close(fd);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), kPellucamTotalBytes);
}

TEST_F(CameraTest, HostileClientSlotsNeverReachTheFormatList) {
  auto memory = SharedMemory::Open(SharedObjectName(kPellucamSegmentName), kPellucamTotalBytes, kPellucamTotalBytes);
  ASSERT_NE(memory, nullptr);
  PellucamClientSlot* slots = SegmentClients(memory->data());
  slots[0].requestedSize.store(PackSize(100000, 5));
  slots[0].state.store(kClientLive);
  slots[1].requestedSize.store(PackSize(0xFFFFFFFFu, 0xFFFFFFFFu));
  slots[1].state.store(kClientLive);
  slots[2].requestedSize.store(PackSize(640, 480));
  slots[2].state.store(77);  // no state of ours
  EXPECT_TRUE(Formats().empty());
  EXPECT_EQ(Clients(), 2);  // live, whatever they asked for
}

// Segments under the camera's name that this build did not make are never used.
class ForgedSegmentTest : public ::testing::Test {
 protected:
  void SetUp() override { UseOwnNamespace(); }
  void TearDown() override { SharedMemory::Unlink(SharedObjectName(kPellucamSegmentName)); }
  // A segment laid out as a live producer lays it out (holding its lock), for the test to
  // spoil.
  std::unique_ptr<SharedMemory> MakeSegment(size_t bytes = kPellucamTotalBytes) {
    auto memory = SharedMemory::Create(SharedObjectName(kPellucamSegmentName), bytes);
    if (memory && flock(memory->fd(), LOCK_EX | LOCK_NB) != 0) return nullptr;
    if (memory && bytes >= kPellucamHeaderBytes) InitSegmentHeader(memory->data());
    return memory;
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
    auto memory = MakeSegment();
    ASSERT_NE(memory, nullptr);
    ASSERT_NE(PellucamClient::Open(), nullptr) << "the unspoilt segment opens";
    f.spoil(SegmentHeader(memory->data()));
    HRESULT status = S_OK;
    EXPECT_EQ(PellucamClient::Open(&status), nullptr) << f.name;
    EXPECT_LT(status, 0) << f.name;
  }
}

TEST_F(ForgedSegmentTest, SegmentsOfTheWrongSizeOrOpenToOthersAreRejected) {
  auto shorter = MakeSegment(kPellucamTotalBytes - 4096);
  ASSERT_NE(shorter, nullptr);
  EXPECT_EQ(PellucamClient::Open(), nullptr);
  auto open = MakeSegment();
  ASSERT_NE(open, nullptr);
  ASSERT_EQ(fchmod(open->fd(), 0666), 0);
  EXPECT_EQ(PellucamClient::Open(), nullptr);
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
  const Forgery forgeries[] = {
      {"bytesPastTheSlot", 10, 10, 40, 0xFFFFFFF0u, 32},
      {"bytesNotStrideTimesHeight", 10, 10, 40, 8000, 32},
      {"strideBelowTheWidth", 100, 10, 4, 40, 32},
      {"negativeStride", 10, 10, -40, 400, 32},
      {"hugeSize", 100000, 100000, 400000, 0, 32},
      {"otherDepth", 10, 10, 30, 300, 24},
  };
  auto memory = MakeSegment();
  ASSERT_NE(memory, nullptr);
  auto client = PellucamClient::Open();
  ASSERT_NE(client, nullptr);
  std::vector<uint8_t> buffer(PellucamClient::MaxFrameBytes());
  PellucamFrameSlot& slot = SegmentFrames(memory->data())[1];
  for (const Forgery& f : forgeries) {
    slot.width.store(f.width);
    slot.height.store(f.height);
    slot.stride.store(f.stride);
    slot.byteCount.store(f.bytes);
    slot.bitCount.store(f.bits);
    SegmentHeader(memory->data())->latestFrame.store(1);
    PellucamFrameInfo info{};
    EXPECT_EQ(client->ReadFrame(buffer.data(), buffer.size(), &info), E_FAIL) << f.name;
  }
  // A sequence word that never settles is given up on.
  slot.sequence.store(1);
  slot.width.store(10);
  slot.height.store(10);
  slot.stride.store(40);
  slot.byteCount.store(400);
  slot.bitCount.store(32);
  PellucamFrameInfo info{};
  EXPECT_EQ(client->ReadFrame(buffer.data(), buffer.size(), &info), E_FAIL);
  slot.sequence.store(2);
  EXPECT_EQ(client->ReadFrame(buffer.data(), buffer.size(), &info), S_OK);
}

}  // namespace

namespace {

bool SegmentExists() {
  const int fd = shm_open(SharedObjectName(kPellucamSegmentName).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Producers in other processes: one that lives keeps the camera to itself; one that died
// without closing (killed, say) is noticed by its clients, and its segment does not outlive it.
class ProducerHandoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseOwnNamespace();
    InstallRealPellucam();
  }
  void TearDown() override {
    PellucamClose();
    SharedMemory::Unlink(SharedObjectName(kPellucamSegmentName));
    Component<PellucamApi>::Install(nullptr);
  }
  // A producer in a child process that opens the camera, publishes one frame and waits to be
  // killed.
  static pid_t StartProducer(Pipe& opened) {
    return ForkChild([&] {
      if (PellucamOpen() < 0) return 1;
      FrameBuffer frame(16, 16);
      VideoFormatRecord format{};
      format.bmiHeader.biWidth = 16;
      format.bmiHeader.biHeight = 16;
      format.bmiHeader.biBitCount = 32;
      if (PellucamSetImageData(&format, frame.pixelHeader.pixels, 16 * 16 * 4) != S_OK) return 2;
      opened.Send('o');
      for (;;) pause();
    });
  }
};

TEST_F(ProducerHandoverTest, ALiveProducerKeepsTheCameraAndItsSegment) {
  Pipe opened;
  const pid_t producer = StartProducer(opened);
  ASSERT_EQ(opened.Receive(5000), 'o');
  EXPECT_LT(PellucamOpen(), 0);  // busy
  InstallRealPellucam();         // a library load beside it
  auto client = PellucamClient::Open();
  ASSERT_NE(client, nullptr);
  EXPECT_FALSE(client->CameraClosed());
  EXPECT_FALSE(client->ProducerGone());
  EXPECT_EQ(client->WaitDelivery(0, 1000), S_OK);
  EXPECT_TRUE(SegmentExists());
  KillChild(producer);
}

TEST_F(ProducerHandoverTest, AClientSeesAKilledProducerGoAndItsSegmentIsRemoved) {
  Pipe opened;
  const pid_t producer = StartProducer(opened);
  ASSERT_EQ(opened.Receive(5000), 'o');
  auto client = PellucamClient::Open();
  ASSERT_NE(client, nullptr);
  const uint64_t seen = client->LatestDelivery();
  KillChild(producer);
  // Not a timeout: the client learns of the death from the kernel, well within its wait.
  EXPECT_EQ(client->WaitDelivery(seen, 5000), E_FAIL);
  EXPECT_TRUE(client->ProducerGone());
  EXPECT_TRUE(client->CameraClosed());
  EXPECT_FALSE(SegmentExists());
  // The camera is free for the next producer, and its clients.
  ASSERT_GE(PellucamOpen(), 0);
  auto next = PellucamClient::Open();
  ASSERT_NE(next, nullptr);
  int32_t count = -1;
  ASSERT_EQ(PellucamUsingCheck(&count), S_OK);
  EXPECT_EQ(count, 1);
}

TEST_F(ProducerHandoverTest, ADeadProducersSegmentGoesAtTheNextClientOpenOrLibraryLoad) {
  const std::pair<const char*, void (*)()> cleaners[] = {
      {"client open", [] { EXPECT_EQ(PellucamClient::Open(), nullptr); }},
      {"library load", [] { InstallRealPellucam(); }},
  };
  for (const auto& [name, clean] : cleaners) {
    Pipe opened;
    const pid_t producer = StartProducer(opened);
    ASSERT_EQ(opened.Receive(5000), 'o') << name;
    KillChild(producer);
    EXPECT_TRUE(SegmentExists()) << name;  // the kernel keeps the object after its producer
    clean();
    EXPECT_FALSE(SegmentExists()) << name;
  }
}

}  // namespace

// The shared-memory camera with clients and producers in other processes (forked children,
// some of them killed), and the segment's mode: the POSIX side of the camera's tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <utility>
#include <vector>

#include "components/pellucam/PellucamClient.h"
#include "components/pellucam/PellucamLayout.h"
#include "compositing/FrameBuffer.h"
#include "output/VirtualCameraOutput.h"
#include "platform/ComponentTable.h"
#include "platform/NamedEvent.h"
#include "platform/Pellucam.h"
#include "platform/SharedMemory.h"
#include "tests/fakes/TestClock.h"
#include "tests/pellucam/CameraTestSupport.h"
#include "tests/support/ProcessHelpers.h"

namespace {

// The child is the client and the parent the producer. The child reports only after its size
// request succeeded, then stays alive until told to finish, so the parent's checks see a connected
// client. Its exit code 1 would surface in WaitChild.
TEST_F(CameraTest, AClientsRequestedSizeShowsInTheFormatListAndDecidesTheOutputSize) {
  Pipe ready;
  Pipe done;
  const pid_t child = ForkChild([&] {
    auto client = PellucamClient::Open();
    if (!client || client->RequestSize(640, 480) != S_OK) return 1;
    ready.Send('r');
    // Bounded, so the child ends by itself even if the parent stops at a failed assertion.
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
    // Zero at first, so the 640 and 480 checked below must come from the query.
    int32_t w = 0;
    int32_t h = 0;
    output.QueryOutputSize(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
  }  // closes the driver
  // The output's scope closed the driver, so it is opened again before the client is released.
  ASSERT_GE(PellucamOpen(), 0);
  done.Send('d');
  EXPECT_EQ(WaitChild(child), 0);
}

// Runs in lockstep: the parent pushes a frame and waits for the child's acknowledgement before the
// next, so no frame can be overwritten unread. Sizes alternate to show that each frame carries its
// own geometry. The child's exit code tells which check failed.
TEST_F(CameraTest, PushedFramesArriveIntactAndInOrder) {
  constexpr uint32_t kFrames = 12;
  Pipe ready;
  Pipe ack;
  const pid_t child = ForkChild([&] {
    auto client = PellucamClient::Open();
    if (!client) return 1;
    // Sized for the largest frame, so one buffer serves both sizes.
    std::vector<uint8_t> buffer(PellucamClient::MaxFrameBytes());
    ready.Send('r');
    uint64_t last = 0;
    for (uint32_t k = 1; k <= kFrames; ++k) {
      if (client->WaitFrame(last, 5000) != S_OK) return 2;
      PellucamFrameInfo info{};
      if (client->ReadFrame(buffer.data(), buffer.size(), &info) != S_OK) return 3;
      // Must match the parent's choice of wide or narrow. Odd k gives 64 x 48, with a stride of
      // 256 and 12288 bytes; even k gives 32 x 16, with a stride of 128 and 2048 bytes.
      const int32_t width = k % 2 ? 64 : 32;
      const int32_t height = k % 2 ? 48 : 16;
      // Asking for exactly last + 1 catches a skipped frame as well as a repeated one.
      if (info.frameNumber != last + 1 || info.width != width || info.height != height || !info.bottomUp ||
          info.stride != width * 4 || info.byteCount != static_cast<uint32_t>(width * height * 4)) {
        return 4;
      }
      // Looks for the content that FillFrame wrote for the same k, so an older picture under a new
      // number is noticed.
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

// Records what the bracket asked of the real event.
class RecordingEvent : public NamedEvent {
 public:
  // Takes ownership of the real event and passes Set, Reset and Wait on to it, so the output's
  // timing stays real.
  explicit RecordingEvent(std::unique_ptr<NamedEvent> real) : real_(std::move(real)) {}
  void Set() override { real_->Set(); }
  void Reset() override { real_->Reset(); }
  // The entry is added after the real wait returns, so it holds the outcome as well as the limit
  // asked for.
  WaitResult Wait(uint32_t ms) override {
    const WaitResult r = real_->Wait(ms);
    waits.emplace_back(ms, r);
    return r;
  }
  // Static because the output creates its event through Open, and the test holds no pointer to
  // that object. Entries outlast the object, so a test clears the list before it starts.
  static inline std::vector<std::pair<uint32_t, WaitResult>> waits;
  // Handed to VirtualCameraOutput as its way to open the event. A null result is passed on, so an
  // absent event looks the same as without the recorder.
  static std::unique_ptr<NamedEvent> Open(std::string_view name) {
    auto real = NamedEvent::Open(name);
    if (!real) return nullptr;
    return std::make_unique<RecordingEvent>(std::move(real));
  }

 private:
  std::unique_ptr<NamedEvent> real_;
};

// A child takes the event and is killed before it can set it again. The pushes that follow must
// all succeed, with only the first one held up.
TEST_F(CameraTest, AClientKilledHoldingTheEventCostsOneCappedWaitAndFramesGoOn) {
  // Created signalled; a successful Wait takes the signal away. That is why the child's wait
  // succeeds and the first frame's wait then times out.
  auto service = NamedEvent::Create(VirtualCameraOutput::kServiceEventName, false, true);
  ASSERT_NE(service, nullptr);
  Pipe held;
  const pid_t child = ForkChild([&] {
    auto event = NamedEvent::Open(VirtualCameraOutput::kServiceEventName);
    if (!event || event->Wait(1000) != WaitResult::kSignalled) return 1;
    held.Send('h');
    // Keeps the process alive with the signal taken until the parent kills it.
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
  // The first frame was published too, although its wait timed out.
  EXPECT_EQ(client->LatestFrameNumber(), 3u);
  ASSERT_EQ(RecordingEvent::waits.size(), 3u);
  // The dead holder costs the first frame its capped wait; the bracket's own Set then frees
  // the event for the frames after it.
  EXPECT_EQ(RecordingEvent::waits[0],
            std::make_pair(VirtualCameraOutput::kFrameWaitMs, WaitResult::kTimeout));
  EXPECT_EQ(RecordingEvent::waits[1].second, WaitResult::kSignalled);
  EXPECT_EQ(RecordingEvent::waits[2].second, WaitResult::kSignalled);
}

// A killed process cannot sign off, so its registration stays until its heartbeat is too old. The
// test clock moves that moment forward without a real delay.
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
  // One millisecond past the limit, so the heartbeat is older than allowed and not just equal to
  // it.
  clock.Advance(kClientStaleMs + 1);
  EXPECT_EQ(Clients(), 0);
  // The size the dead client asked for leaves the list along with its count.
  EXPECT_TRUE(Formats().empty());
  // Its slot is free again.
  auto next = PellucamClient::Open();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(Clients(), 1);
}

TEST_F(CameraTest, TheSegmentIsPrivateToTheUser) {
  const std::string name = SharedObjectName(kPellucamSegmentName);
  int fd = shm_open(name.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  close(fd);
  // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), kPellucamTotalBytes);
}

// Opens without O_CREAT, so asking never creates the segment, and closes the descriptor at once.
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
  // The camera is not opened here: the tests want a child to be the producer, with this process as
  // its client or rival.
  void SetUp() override {
    UseOwnNamespace();
    InstallRealPellucam();
  }
  // A killed producer leaves its segment behind, as at the end of
  // ALiveProducerKeepsTheCameraAndItsSegment, so the name is unlinked here as well.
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
      // Sent after the frame is published, so whoever receives it can count on a frame being
      // there.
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
  // Returns at once with the frame published before 'o', which counts as newer than delivery 0.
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
  // Read before the kill, so the wait below cannot be satisfied by the frame already delivered.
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
  // Starts at -1, so the 1 must have been written by the call. The older client, still attached to
  // the dead producer's segment, is not counted.
  int32_t count = -1;
  ASSERT_EQ(PellucamUsingCheck(&count), S_OK);
  EXPECT_EQ(count, 1);
}

// A dead producer's segment goes when a client looks for the camera, and is replaced when a
// camera starts; loading the library leaves it alone.
TEST_F(ProducerHandoverTest, ADeadProducersSegmentGoesAtTheNextClientOpenOrCameraStart) {
  const std::pair<const char*, void (*)()> cleaners[] = {
      {"client open", [] { EXPECT_EQ(PellucamClient::Open(), nullptr); }},
      {"camera start",
       [] {
         ASSERT_GE(PellucamOpen(), 0);
         auto client = PellucamClient::Open();
         ASSERT_NE(client, nullptr);
         EXPECT_FALSE(client->ProducerGone());
         PellucamClose();
       }},
  };
  for (const auto& [name, clean] : cleaners) {
    Pipe opened;
    const pid_t producer = StartProducer(opened);
    ASSERT_EQ(opened.Receive(5000), 'o') << name;
    KillChild(producer);
    EXPECT_TRUE(SegmentExists()) << name;  // the kernel keeps the object after its producer
    InstallRealPellucam();                 // a library load beside it
    EXPECT_TRUE(SegmentExists()) << name;
    clean();
    EXPECT_FALSE(SegmentExists()) << name;
  }
}

}  // namespace
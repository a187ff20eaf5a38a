#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/NamedEvent.h"
#include "platform/SharedMemory.h"
#include "tests/support/ProcessHelpers.h"

namespace {

class NamedEventTest : public ::testing::Test {
 protected:
  void SetUp() override { UseOwnNamespace(); }
};

TEST_F(NamedEventTest, OpenFailsCleanlyWhenNobodyCreatedIt) {
  EXPECT_EQ(NamedEvent::Open("NoSuchEvent"), nullptr);
}

TEST_F(NamedEventTest, AutoResetIsTakenByOneWaitAndManualResetStaysUntilReset) {
  auto autoEvent = NamedEvent::Create("Auto", false, true);
  ASSERT_NE(autoEvent, nullptr);
  auto other = NamedEvent::Open("Auto");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->Wait(0), WaitResult::kSignalled);
  EXPECT_EQ(autoEvent->Wait(10), WaitResult::kTimeout);
  other->Set();
  EXPECT_EQ(autoEvent->Wait(0), WaitResult::kSignalled);

  auto manual = NamedEvent::Create("Manual", true, false);
  ASSERT_NE(manual, nullptr);
  EXPECT_EQ(manual->Wait(0), WaitResult::kTimeout);
  manual->Set();
  EXPECT_EQ(manual->Wait(0), WaitResult::kSignalled);
  EXPECT_EQ(manual->Wait(0), WaitResult::kSignalled);
  manual->Reset();
  EXPECT_EQ(manual->Wait(0), WaitResult::kTimeout);
}

TEST_F(NamedEventTest, SetInOneProcessWakesAWaiterInAnother) {
  auto event = NamedEvent::Create("Wake", false, false);
  ASSERT_NE(event, nullptr);
  Pipe ready;
  const pid_t child = ForkChild([&] {
    auto opened = NamedEvent::Open("Wake");
    if (!opened) return 2;
    ready.Send('r');
    return opened->Wait(5000) == WaitResult::kSignalled ? 0 : 1;
  });
  ASSERT_EQ(ready.Receive(5000), 'r');
  event->Set();
  EXPECT_EQ(WaitChild(child), 0);
}

TEST_F(NamedEventTest, AWaiterKilledMidWaitLeavesTheEventWorking) {
  auto event = NamedEvent::Create("Killed", false, false);
  ASSERT_NE(event, nullptr);
  Pipe ready;
  const pid_t child = ForkChild([&] {
    auto opened = NamedEvent::Open("Killed");
    if (!opened) return 2;
    ready.Send('r');
    opened->Wait(kInfinite);
    return 0;
  });
  ASSERT_EQ(ready.Receive(5000), 'r');
  usleep(20 * 1000);  // let it fall asleep in the wait
  KillChild(child);
  event->Set();
  EXPECT_EQ(event->Wait(0), WaitResult::kSignalled);
  event->Set();
  auto again = NamedEvent::Open("Killed");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Wait(100), WaitResult::kSignalled);
}

// A process that dies inside the event's lock (here: one that takes the robust mutex at the
// head of the object and exits) leaves the event usable by everyone else.
TEST_F(NamedEventTest, AHolderThatDiesInsideTheLockBlocksNoOne) {
  auto event = NamedEvent::Create("Holder", false, false);
  ASSERT_NE(event, nullptr);
  constexpr size_t kMutexOffset = 16;  // after magic, version, size and the reset mode
  Pipe locked;
  const pid_t child = ForkChild([&] {
    auto memory = SharedMemory::Open(SharedObjectName("Holder"), 1, 1 << 20);
    if (!memory) return 1;
    auto* mutex = reinterpret_cast<pthread_mutex_t*>(memory->data() + kMutexOffset);
    if (pthread_mutex_lock(mutex) != 0) return 2;
    locked.Send('l');
    _exit(0);  // dies holding it, the object still mapped
  });
  ASSERT_EQ(locked.Receive(5000), 'l');
  EXPECT_EQ(WaitChild(child), 0);
  event->Set();
  EXPECT_EQ(event->Wait(0), WaitResult::kSignalled);
  EXPECT_EQ(event->Wait(0), WaitResult::kTimeout);
}

TEST_F(NamedEventTest, TheCreatorsEndRemovesTheName) {
  auto event = NamedEvent::Create("Gone", true, true);
  ASSERT_NE(event, nullptr);
  auto opened = NamedEvent::Open("Gone");
  event.reset();
  EXPECT_EQ(NamedEvent::Open("Gone"), nullptr);
  ASSERT_NE(opened, nullptr);  // an opener keeps working on what it mapped
  EXPECT_EQ(opened->Wait(0), WaitResult::kSignalled);
}

TEST_F(NamedEventTest, IsPrivateToTheUser) {
  auto event = NamedEvent::Create("Mode", true, true);
  ASSERT_NE(event, nullptr);
  const std::string name = SharedObjectName("Mode");
  int fd = shm_open(name.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Opened up to others, it is no longer trusted.
  ASSERT_EQ(fchmod(fd, 0644), 0);
  close(fd);
  EXPECT_EQ(NamedEvent::Open("Mode"), nullptr);
}

// Objects under the event's name that are not an event this build made are refused.
TEST_F(NamedEventTest, ForgedObjectsAreRefused) {
  const std::string name = SharedObjectName("Forged");
  for (size_t bytes : {size_t{8}, size_t{128}, size_t{4096}}) {
    auto memory = SharedMemory::Create(name, bytes);
    ASSERT_NE(memory, nullptr);
    std::memset(memory->data(), 0x45, bytes);  // not the magic, nor a sensible size
    EXPECT_EQ(NamedEvent::Open("Forged"), nullptr) << bytes;
  }
  // A real event whose version was rewritten.
  auto event = NamedEvent::Create("Forged", true, true);
  ASSERT_NE(event, nullptr);
  auto memory = SharedMemory::Open(name, 1, 1 << 20);
  ASSERT_NE(memory, nullptr);
  reinterpret_cast<uint32_t*>(memory->data())[1] = 99;
  EXPECT_EQ(NamedEvent::Open("Forged"), nullptr);
}

TEST(SharedObjectNameTest, IsTheUsersOwnPrefixedByTheNamespaceAndIgnoresUnsafeValues) {
  const std::string user = "-" + std::to_string(geteuid());
  setenv("PELLUCAM_NAMESPACE", "ok_1.", 1);
  EXPECT_EQ(SharedObjectName("Cam"), "/ok_1.Cam" + user);
  setenv("PELLUCAM_NAMESPACE", "../../etc/x", 1);
  EXPECT_EQ(SharedObjectName("Cam"), "/Cam" + user);
  unsetenv("PELLUCAM_NAMESPACE");
  EXPECT_EQ(SharedObjectName("Cam"), "/Cam" + user);
  EXPECT_EQ(SharedObjectName("a/b"), "");
}

}  // namespace

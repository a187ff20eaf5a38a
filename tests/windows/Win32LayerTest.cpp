// The Windows parts of the OS layer and the file opener, on wine: handles from CreateFileW,
// named objects in the session's namespace, and waits on shared words across mappings.
#include "platform/Win32Headers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/ComponentTable.h"
#include "platform/Futex.h"
#include "platform/NamedEvent.h"
#include "platform/Os.h"
#include "platform/SharedMemory.h"
#include "platform/uQb.h"

namespace {

// Returns the path of a new file holding content; the caller deletes it. The cast at the end works
// because wchar_t and char16_t are both 16 bits wide on Windows.
std::u16string TempFile(const char* content) {
  wchar_t dir[MAX_PATH];
  wchar_t name[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  // With 0 as its third argument this call picks an unused name and creates an empty file under
  // it, so CREATE_ALWAYS below truncates a file that already exists.
  GetTempFileNameW(dir, L"kvx", 0, name);
  HANDLE f = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(f, content, static_cast<DWORD>(strlen(content)), &written, nullptr);
  CloseHandle(f);
  return std::u16string(reinterpret_cast<const char16_t*>(name));
}

TEST(Win32FileOpenerTest, OpensFilesOnADiskReadOnlyAndRefusesDevicesAndDirectories) {
  ScopedComponent<QbApi> none(nullptr);
  InstallRealQb();
  const std::u16string path = TempFile("abc");
  // The handle comes back as an integer, so failure shows as a negative number; the refusals
  // further down test for just that.
  const intptr_t handle = QbOpenFile(path.c_str(), 0, 0);
  ASSERT_GE(handle, 0);
  HANDLE file = reinterpret_cast<HANDLE>(handle);
  char got[3] = {};
  DWORD n = 0;
  EXPECT_TRUE(ReadFile(file, got, 3, &n, nullptr));
  EXPECT_EQ(std::string(got, n), "abc");
  // n is reused as the write count here, so the text comparison, which needs the read count, has
  // to come before.
  EXPECT_FALSE(WriteFile(file, "x", 1, &n, nullptr));  // read-only
  CloseHandle(file);
  DeleteFileW(reinterpret_cast<const wchar_t*>(path.c_str()));

  EXPECT_LT(QbOpenFile(path.c_str(), 0, 0), 0);  // gone
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  EXPECT_LT(QbOpenFile(reinterpret_cast<const char16_t*>(dir), 0, 0), 0);  // a directory
  EXPECT_LT(QbOpenFile(u"NUL", 0, 0), 0);                                  // a device
  EXPECT_LT(QbOpenFile(u"", 0, 0), 0);
  EXPECT_LT(QbOpenFile(nullptr, 0, 0), 0);
}

TEST(Win32ThreadTest, TheWorkerRunsTimeCriticalOnlyAfterResume) {
  static std::atomic<int> ran{0};
  // The counter is static because a lambda that becomes a plain function pointer cannot capture
  // locals, and it is set back to 0 so that a repeated run in one process starts afresh.
  ran = 0;
  // The first run raises ran from 0 to 1 and returns 1 + 41, so the exit code 42 below shows that
  // the body ran exactly once.
  auto thread = Thread::CreateSuspended([](void*) -> int32_t { return ++ran + 41; }, nullptr);
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->RaisePriority(), THREAD_PRIORITY_TIME_CRITICAL);
  EXPECT_EQ(thread->Join(20), WaitResult::kTimeout);
  EXPECT_EQ(ran.load(), 0);
  thread->Resume();
  ASSERT_EQ(thread->Join(5000), WaitResult::kSignalled);
  EXPECT_EQ(thread->ExitCode(), 42);
  auto never = Thread::CreateSuspended([](void*) -> int32_t { return ++ran; }, nullptr);
  never.reset();  // released without running
  // Gives a thread that was started by mistake time to raise the counter before it is checked.
  SleepMs(20);
  EXPECT_EQ(ran.load(), 1);
}

TEST(Win32NamedObjectsTest, AnEventIsOpenedOnlyWhenSomeoneCreatedIt) {
  EXPECT_EQ(NamedEvent::Open("KvxWin32TestEvent"), nullptr);
  auto created = NamedEvent::Create("KvxWin32TestEvent", false, false);
  ASSERT_TRUE(created);
  auto opened = NamedEvent::Open("KvxWin32TestEvent");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->Wait(0), WaitResult::kTimeout);
  created->Set();
  EXPECT_EQ(opened->Wait(1000), WaitResult::kSignalled);
  EXPECT_EQ(created->Wait(0), WaitResult::kTimeout);  // auto reset: taken by the one waiter
}

TEST(Win32NamedObjectsTest, AMappingNameInUseCannotBeCreatedAgain) {
  auto first = SharedMemory::Create(SharedObjectName("KvxWin32TestMapping"), 65536);
  ASSERT_TRUE(first);
  EXPECT_EQ(SharedMemory::Create(SharedObjectName("KvxWin32TestMapping"), 65536), nullptr);
  // Sizes of 131072 and 262144 bytes do not fit a mapping of 65536, so the open yields null, while
  // the matching size below succeeds.
  EXPECT_EQ(SharedMemory::Open(SharedObjectName("KvxWin32TestMapping"), 65536 * 2, 65536 * 4), nullptr);
  auto second = SharedMemory::Open(SharedObjectName("KvxWin32TestMapping"), 65536, 65536);
  ASSERT_TRUE(second);
  first->data()[100] = 7;
  EXPECT_EQ(second->data()[100], 7);
  // Windows keeps a mapping's name alive as long as one handle or view remains, so both holders
  // must go before the name can be created again.
  first.reset();
  second.reset();
  EXPECT_TRUE(SharedMemory::Create(SharedObjectName("KvxWin32TestMapping"), 65536));  // gone with its holders
}

// Two views of one mapping stand for two processes: the word has another address in each.
TEST(Win32NamedObjectsTest, AWaitOnASharedWordWakesThroughAnotherMapping) {
  auto producer = SharedMemory::Create(SharedObjectName("KvxWin32TestWords"), 4096);
  ASSERT_TRUE(producer);
  auto client = SharedMemory::Open(SharedObjectName("KvxWin32TestWords"), 4096, 4096);
  ASSERT_TRUE(client);
  // Both pointers lie 64 bytes into the same mapping, and the waits below count on the word
  // starting at 0.
  auto* mine = reinterpret_cast<std::atomic<uint32_t>*>(producer->data() + 64);
  auto* theirs = reinterpret_cast<std::atomic<uint32_t>*>(client->data() + 64);
  ASSERT_NE(static_cast<void*>(mine), static_cast<void*>(theirs));
  EXPECT_EQ(FutexWait(theirs, 0, 30), WaitResult::kTimeout);
  EXPECT_EQ(FutexWait(theirs, 5, 1000), WaitResult::kSignalled);  // the word holds another value
  std::thread waker([&] {
    // The pause lets the main thread enter its wait first; r gets a result only inside that loop.
    SleepMs(50);
    // The store must precede the wake: a waiter woken earlier could still read 0 and go back to
    // sleep.
    mine->store(1);
    FutexWakeAll(mine);
  });
  const uint64_t start = MonotonicMs();
  // The loop below tests the word again after each return, since a wake alone does not prove that
  // the value changed, and gives up after 5 seconds.
  WaitResult r = WaitResult::kTimeout;
  while (theirs->load() == 0 && MonotonicMs() - start < 5000) r = FutexWait(theirs, 0, 5000);
  waker.join();
  EXPECT_EQ(theirs->load(), 1u);
  EXPECT_EQ(r, WaitResult::kSignalled);
}

}  // namespace

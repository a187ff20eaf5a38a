/*
 * Exercises how calls to optional components are routed through an installed table, and the file
 * opener that one such table offers. ScopedComponent puts a table, or null, in place for a block,
 * and the wrapper functions answer with a negative number when there is no entry to call. The
 * opener tests install the real table instead, so they end by installing null for the tests that
 * follow.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>

#include "platform/ComponentTable.h"
#include "platform/Oxtell.h"
#include "platform/uQb.h"

TEST(ComponentTableTest, AMissingComponentAnswersAsAMissingLibrary) {
  ScopedComponent<OxtellApi> none(nullptr);
  EXPECT_LT(OxtellStart(), 0);
  ScopedComponent<QbApi> noQb(nullptr);
  EXPECT_LT(QbOpenFile(u"/etc/hostname", 0, 0), 0);
}

TEST(ComponentTableTest, AnInstalledTableIsCalledAndRestoredAfterItsScope) {
  static int calls = 0;
  // The entries are plain function pointers, so the lambda cannot capture; it reaches the counter
  // only because that is static.
  static const OxtellApi fake = {[] { return ++calls; }, nullptr};
  {
    ScopedComponent<OxtellApi> scoped(&fake);
    EXPECT_EQ(OxtellStart(), 1);
    EXPECT_LT(OxtellStop(), 0);  // an entry the table leaves empty
  }
  EXPECT_EQ(Component<OxtellApi>::Get(), nullptr);
}

#ifndef _WIN32  // the Windows opener hands out handles: tests/windows/Win32LayerTest.cpp
TEST(FileOpenerTest, OpensRegularFilesReadOnlyAndRefusesTheRest) {
  InstallRealQb();
  char name[] = "/tmp/kvx_qb_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "abc", 3), 3);
  close(fd);
  // sizeof counts the terminating null, hence the minus one. Widening char by char works because
  // the path is plain ASCII.
  std::u16string path(name, name + sizeof(name) - 1);
  intptr_t handle = QbOpenFile(path.c_str(), 0, 0);
  ASSERT_GE(handle, 0);
  EXPECT_LT(write(static_cast<int>(handle), "x", 1), 0);  // read-only
  char got[3];
  EXPECT_EQ(read(static_cast<int>(handle), got, 3), 3);
  close(static_cast<int>(handle));
  unlink(name);
  EXPECT_LT(QbOpenFile(path.c_str(), 0, 0), 0);  // gone
  EXPECT_LT(QbOpenFile(u"/tmp", 0, 0), 0);       // a directory
  EXPECT_LT(QbOpenFile(nullptr, 0, 0), 0);
  Component<QbApi>::Install(nullptr);
}

TEST(FileOpenerTest, AFifoNobodyWritesToIsRefusedAtOnce) {
  InstallRealQb();
  char dir[] = "/tmp/kvx_qb_fifo_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string fifo = std::string(dir) + "/pipe.mp4";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::u16string path(fifo.begin(), fifo.end());
  // A blocking open of a FIFO for reading waits for a writer, so it runs on another thread where
  // the wait can be bounded.
  auto opened = std::async(std::launch::async, [&] { return QbOpenFile(path.c_str(), 0, 0); });
  if (opened.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
    // Blocked in the open: a writer lets it go, so the test fails instead of hanging.
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ADD_FAILURE() << "opening a FIFO blocked";
    // The future of std::async waits for its task when destroyed, so the open must be released
    // before this scope ends.
    const intptr_t late = opened.get();
    if (late >= 0) close(static_cast<int>(late));
    if (writer >= 0) close(writer);
  } else {
    EXPECT_LT(opened.get(), 0);
  }
  unlink(fifo.c_str());
  rmdir(dir);

  // A regular file is handed back for ordinary, blocking reads.
  char name[] = "/tmp/kvx_qb_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::u16string file(name, name + sizeof(name) - 1);
  const intptr_t handle = QbOpenFile(file.c_str(), 0, 0);
  ASSERT_GE(handle, 0);
  // An opener can avoid blocking on a FIFO with O_NONBLOCK, but the flag must not remain on the
  // descriptor callers read from.
  EXPECT_EQ(fcntl(static_cast<int>(handle), F_GETFL) & O_NONBLOCK, 0);
  close(static_cast<int>(handle));
  unlink(name);
  Component<QbApi>::Install(nullptr);
}
#endif

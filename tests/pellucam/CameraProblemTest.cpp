// A camera that cannot be made says which object and why, both from the failed step's error
// and found by looking afterwards (as a host that only saw the start fail does).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "components/pellucam/CameraProblem.h"
#include "components/pellucam/PellucamLayout.h"
#include "components/pellucam/SharedMemoryCamera.h"
#include "platform/SharedMemory.h"
#include "tests/support/ProcessHelpers.h"

namespace {

bool Says(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CameraProblemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseOwnNamespace();
    path_ = "/dev/shm" + SharedObjectName(kPellucamSegmentName);
  }
  void TearDown() override { SharedMemory::Unlink(SharedObjectName(kPellucamSegmentName)); }
  std::string path_;
};

TEST_F(CameraProblemTest, NothingIsSaidWhenNothingStandsInTheWay) { EXPECT_EQ(DescribeCameraProblem(0), ""); }

TEST_F(CameraProblemTest, ASecondProducerInTheNamespaceIsToldWhichProcessRunsTheCamera) {
  std::unique_ptr<SharedMemoryCamera> first = SharedMemoryCamera::Create();
  ASSERT_TRUE(first);
  errno = 0;
  ASSERT_FALSE(SharedMemoryCamera::Create());
  const int error = errno;
  for (const std::string& text : {DescribeCameraProblem(error), DescribeCameraProblem(0)}) {
    EXPECT_TRUE(Says(text, path_)) << text;
    EXPECT_TRUE(Says(text, "process " + std::to_string(getpid()) + " already runs this user's camera"))
        << text;
    EXPECT_TRUE(Says(text, "PELLUCAM_NAMESPACE")) << text;
    EXPECT_FALSE(Says(text, "MB")) << text;
  }
}

TEST_F(CameraProblemTest, TheNameTakenByAnotherUserNamesTheOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can leave an object of another user's in /dev/shm";
  // The name user 4343's camera goes by, taken by user 4242.
  const std::string name = "/" + SharedNamespace() + kPellucamSegmentName + "-4343";
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchown(fd, 4242, 4242), 0);
  close(fd);
  // Root may replace anything; the object is another user's to a producer running as one.
  const int result = WaitChild(ForkChild([] {
    if (setgid(4343) != 0 || setuid(4343) != 0) return 10;
    errno = 0;
    if (SharedMemoryCamera::Create()) return 11;
    const int error = errno;
    for (const std::string& text : {DescribeCameraProblem(error), DescribeCameraProblem(0)}) {
      if (!Says(text, "belongs to another user (uid 4242)")) {
        std::fprintf(stderr, "said: %s\n", text.c_str());
        return 12;
      }
    }
    return 0;
  }));
  SharedMemory::Unlink(name);
  EXPECT_EQ(result, 0);
}

TEST_F(CameraProblemTest, AnAddressSpaceLimitIsSaidNotAMissingFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory cannot live under an address-space limit";
#endif
  const int result = WaitChild(ForkChild([] {
    // What the process maps now, and room for 8 MB more: less than the camera's segment.
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) return 10;
    std::fclose(statm);
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (8u << 20);
    const rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) return 11;
    errno = 0;
    if (SharedMemoryCamera::Create()) return 12;
    const int error = errno;
    for (const std::string& text : {DescribeCameraProblem(error), DescribeCameraProblem(0)}) {
      if (!Says(text, "not enough memory or address space") || !Says(text, "ulimit -v")) {
        std::fprintf(stderr, "said: %s\n", text.c_str());
        return 13;
      }
    }
    return 0;
  }));
  EXPECT_EQ(result, 0);
}

}  // namespace

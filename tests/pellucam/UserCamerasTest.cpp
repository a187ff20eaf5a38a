// Each user of a machine has a camera of their own: two users' producers in the same namespace
// run side by side, and each user's client reads their own user's frames.
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "components/pellucam/PellucamClient.h"
#include "platform/ComponentTable.h"
#include "platform/Pellucam.h"
#include "tests/pellucam/CameraTestSupport.h"

namespace {

constexpr uid_t kUsers[2] = {46101, 46102};  // ids no account of a test machine has
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

bool BecomeUser(uid_t user) { return setgroups(0, nullptr) == 0 && setgid(user) == 0 && setuid(user) == 0; }

// As `user`: makes the camera and publishes frames that carry `mark` until `stop` says so.
int Produce(uid_t user, uint32_t mark, Pipe& ready, Pipe& stop) {
  if (!BecomeUser(user)) return 10;
  InstallRealPellucam();
  if (PellucamOpen() < 0) return 11;
  std::vector<uint8_t> pixels(kWidth * kHeight * 4);
  FillPixels(pixels.data(), static_cast<uint32_t>(pixels.size()), mark);
  const VideoFormatRecord format = FrameFormat(kWidth, kHeight);
  if (PellucamSetImageData(&format, pixels.data(), static_cast<uint32_t>(pixels.size())) < 0) return 12;
  ready.Send('r');
  stop.Receive(30000);
  PellucamClose();
  return 0;
}

// As `user`: the mark of the frame that user's camera shows, or 0.
uint32_t ReadMark(uid_t user, Pipe& answer) {
  const int result = WaitChild(ForkChild([&] {
    if (!BecomeUser(user)) return 10;
    auto client = PellucamClient::Open();
    if (!client || client->WaitFrame(0, 5000) != S_OK) return 11;
    std::vector<uint8_t> buffer(PellucamClient::MaxFrameBytes());
    PellucamFrameInfo info{};
    if (client->ReadFrame(buffer.data(), buffer.size(), &info) != S_OK) return 12;
    for (uint32_t mark : {1u, 2u}) {
      if (FrameCarries(buffer.data(), info.byteCount, mark)) answer.Send(static_cast<char>('0' + mark));
    }
    return 0;
  }));
  const char got = answer.Receive(100);
  return result == 0 && got != '\0' ? static_cast<uint32_t>(got - '0') : 0;
}

TEST(UserCamerasTest, TwoUsersCamerasRunSideBySideInOneNamespace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run producers and clients as two other users";
  UseOwnNamespace();
  Pipe ready[2];
  Pipe stop;
  std::vector<pid_t> producers;
  for (int i = 0; i < 2; ++i) {
    producers.push_back(
        ForkChild([&, i] { return Produce(kUsers[i], static_cast<uint32_t>(i + 1), ready[i], stop); }));
    ASSERT_EQ(ready[i].Receive(5000), 'r') << "user " << kUsers[i] << "'s camera did not start";
  }
  for (int i = 0; i < 2; ++i) {
    Pipe answer;
    EXPECT_EQ(ReadMark(kUsers[i], answer), static_cast<uint32_t>(i + 1)) << "user " << kUsers[i];
  }
  stop.Send('s');
  stop.Send('s');
  for (pid_t pid : producers) EXPECT_EQ(WaitChild(pid), 0);
}

}  // namespace

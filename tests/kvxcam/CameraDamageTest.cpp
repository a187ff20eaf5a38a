// kvxcam while another program writes into the virtual camera's shared memory and then removes
// it: the camera comes back each time, and the status says what happened.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "components/pellucam/PellucamClient.h"
#include "components/pellucam/PellucamLayout.h"
#include "platform/SharedMemory.h"
#include "tests/kvxcam/ControlTestSupport.h"
#include "tests/kvxcam/KvxCamProcess.h"

using nlohmann::json;

namespace {

// Damages a running camera's shared memory twice, first its contents and then its name, and
// follows the recovery from two sides: the status kvxcam reports and frames read as a client
// would. ReadsAFrame opens a new client on each call, so it sees the memory that has the name now,
// and it is false if opening, waiting up to 5 s or reading fails. The order matters, because each
// wait expects a counter to go from 0 to 1.
bool ReadsAFrame() {
  auto client = PellucamClient::Open();
  if (!client || client->WaitFrame(0, 5000) != S_OK) return false;
  std::vector<uint8_t> buffer(PellucamClient::MaxFrameBytes());
  PellucamFrameInfo info{};
  return client->ReadFrame(buffer.data(), buffer.size(), &info) == S_OK;
}

TEST(KvxCamCameraTest, TheStatusSaysWhatBecameOfTheCamerasMemoryAndTheCameraComesBack) {
  TempDir dir;
  WriteQuarters(dir.Path("quarters.png"));
  const std::string ns = FreshNamespace();
  KvxCamProcess cam({"--picture", dir.Path("quarters.png")}, {{"PELLUCAM_NAMESPACE", ns}});
  ASSERT_GT(cam.port(), 0) << cam.Errors();
  ApiClient api(cam.port(), cam.token());
  ASSERT_TRUE(
      api.WaitStatus([](const json& s) { return s.contains("source") && !s["source"].is_null(); }, 5000));
  // The child got the namespace in its own environment; this process needs the same one before it
  // works out the name or opens a client.
  setenv("PELLUCAM_NAMESPACE", ns.c_str(), 1);
  const std::string name = SharedObjectName(kPellucamSegmentName);
  ASSERT_TRUE(ReadsAFrame());
  EXPECT_EQ(api.Status()["camera"], json({{"repairs", 0}, {"rebuilds", 0}, {"problem", nullptr}}));

  {  // four bytes: 2 where the producer's state is
    auto memory = SharedMemory::Open(name, kPellucamTotalBytes, kPellucamTotalBytes);
    ASSERT_NE(memory, nullptr);
    SegmentHeader(memory->data())->producerState.store(kProducerClosed);
  }
  ASSERT_TRUE(api.WaitStatus([](const json& s) { return s["camera"]["repairs"] == 1; }, 10000))
      << api.Status().dump();
  EXPECT_NE(
      api.Status()["lastError"].get<std::string>().find("wrote into the virtual camera's shared memory"),
      std::string::npos);
  EXPECT_TRUE(ReadsAFrame());

  // Under POSIX, unlinking takes away only the name and existing mappings live on, so kvxcam can
  // still write to memory that no new client can open. Only a new segment under the same name
  // helps.
  SharedMemory::Unlink(name);
  ASSERT_TRUE(api.WaitStatus([](const json& s) { return s["camera"]["rebuilds"] == 1; }, 10000))
      << api.Status().dump();
  const json status = api.Status();
  EXPECT_NE(status["lastError"].get<std::string>().find("removed the virtual camera's shared memory"),
            std::string::npos);
  // lastError still tells of the removal after the camera is back, while problem is null again.
  EXPECT_TRUE(status["camera"]["problem"].is_null());
  EXPECT_EQ(status["state"], "playing");
  EXPECT_TRUE(ReadsAFrame()) << "the camera made anew shows the picture";
  unsetenv("PELLUCAM_NAMESPACE");
}

}  // namespace

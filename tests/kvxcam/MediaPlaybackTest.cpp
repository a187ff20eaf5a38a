// A media file through the JSON API: it plays and starts again at its end, or ends once with
// --no-loop (or "loop": false); pause, seek and run act on it, and the position is reported.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/kvxcam/ControlTestSupport.h"
#include "tests/kvxcam/KvxCamProcess.h"
#include "tests/support/ClipWriter.h"
#include "tests/support/PictureFixtures.h"

using nlohmann::json;

namespace {

// Members are destroyed in reverse order: the HTTP client, then the program, then the folder.
// `dir_` must stay first, so that the clip isn't removed while the program still plays it.
class MediaPlaybackTest : public ::testing::Test {
 protected:
  // Writes the clip, starts kvxcam on it and connects to the printed port. The 12 frames at 25 a
  // second last 480 ms, the length the times in the tests are chosen for.
  void Start(std::vector<std::string> extra) {
    // Half a second at 25 frames a second.
    ASSERT_TRUE(WriteClip(dir_.Path("clip.mp4"), ClipSpec{"mpeg4", "mp4", 320, 240, 25, 1, 12}));
    std::vector<std::string> args = {"--media", dir_.Path("clip.mp4")};
    args.insert(args.end(), extra.begin(), extra.end());
    cam_ = std::make_unique<KvxCamProcess>(args, std::map<std::string, std::string>{});
    ASSERT_GT(cam_->port(), 0) << cam_->Errors();
    api_ = std::make_unique<ApiClient>(cam_->port(), cam_->token());
  }
  json Status() { return api_->Status(); }
  // Gives the HTTP status, or -1 when no answer came, so a lost connection fails the comparison
  // like a wrong status does.
  int Post(const std::string& path, const std::string& body) {
    auto r = api_->Post(path, body);
    return r ? r->status : -1;
  }
  bool WaitStatus(const std::function<bool(const json&)>& check, int ms) {
    return api_->WaitStatus(check, ms);
  }

  TempDir dir_;
  std::unique_ptr<KvxCamProcess> cam_;
  std::unique_ptr<ApiClient> api_;
};

TEST_F(MediaPlaybackTest, AClipStartsAgainAtItsEnd) {
  Start({});
  ASSERT_TRUE(WaitStatus([](const json& s) { return s.value("state", "") == "playing"; }, 5000));
  const json s = Status();
  EXPECT_EQ(s["source"]["kind"], "media");
  // Well under the nominal 480 ms, so the reported length needn't match to the frame.
  EXPECT_GT(s["durationMs"].get<int>(), 300);
  // For three times the clip's length it keeps playing, its position going back to the start.
  int last = -1;
  bool wrapped = false;
  // 1500 ms is a little more than three rounds of 480 ms, so the position has to fall back even if
  // the first samples come late.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < until) {
    const json now = Status();
    ASSERT_EQ(now["state"], "playing");
    const int position = now["positionMs"].get<int>();
    EXPECT_LE(position, now["durationMs"].get<int>());
    // A position below the one before means a new round. As `last` begins at -1, the first sample
    // can't count as one.
    wrapped = wrapped || position < last;
    last = position;
    // Far shorter than a round, so several samples fall into each.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_TRUE(wrapped) << "the clip started again";
}

TEST_F(MediaPlaybackTest, WithoutLoopingItEndsAndPauseSeekAndRunActOnIt) {
  Start({"--no-loop"});
  EXPECT_TRUE(WaitStatus([](const json& s) { return s.value("state", "") == "ended"; }, 8000))
      << Status().dump();
  EXPECT_EQ(Post("/api/playback", "{\"action\": \"seek\", \"positionMs\": 200}"), 200);
  EXPECT_EQ(Post("/api/playback", "{\"action\": \"seek\", \"positionMs\": 99999}"), 422) << "past the end";
  EXPECT_EQ(Post("/api/playback", "{\"action\": \"run\"}"), 200);
  EXPECT_TRUE(WaitStatus([](const json& s) { return s.value("state", "") == "playing"; }, 2000));
  EXPECT_EQ(Post("/api/playback", "{\"action\": \"pause\"}"), 200);
  EXPECT_EQ(Status()["state"], "paused");
  // Paused, nothing new is made, yet the camera goes on delivering the picture at its rate.
  EXPECT_TRUE(WaitStatus([](const json& s) { return s.value("deliveredFps", 0.0) > 5.0; }, 5000))
      << Status().dump();
  EXPECT_EQ(Post("/api/settings", "{\"loop\": true}"), 200);
  EXPECT_EQ(Post("/api/playback", "{\"action\": \"run\"}"), 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(Status()["state"], "playing") << "looping again";
  EXPECT_EQ(Post("/api/playback", "{\"action\": \"stop\"}"), 200);
  const json stopped = Status();
  EXPECT_EQ(stopped["state"], "stopped");
  EXPECT_EQ(stopped["positionMs"], 0);
}

}  // namespace

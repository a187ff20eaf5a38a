// The control page's server as scripts and browsers reach it: who it lets in, what it answers
// to requests it refuses (and that they change nothing), the snapshot, and the preview stream
// with several viewers and with viewers that leave in the middle of a frame.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/kvxcam/ControlTestSupport.h"
#include "tests/kvxcam/KvxCamProcess.h"

using nlohmann::json;

namespace {

// Runs a real kvxcam process for each test and talks to it over loopback HTTP. SetUp writes the
// files the tests need, starts the process on a still picture and waits until the status names a
// source. Tests then go through the ApiClient, which holds the token, through its bare http client
// when they choose their own headers, or through raw sockets when the exact bytes or timing
// matter. What a request did is judged by reading the status and the snapshot again afterwards,
// often after a short wait, since the picture follows a setting with some delay.
class ControlApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteQuarters(dir_.Path("quarters.png"));
    WriteFile(dir_.Path("notes.txt"), {'h', 'i'});
    cam_ = std::make_unique<KvxCamProcess>(std::vector<std::string>{"--picture", dir_.Path("quarters.png")},
                                           std::map<std::string, std::string>{{"NIMBREL_TEST_PATTERN", "1"}});
    // A fatal failure in SetUp makes gtest skip the test's body, so no test goes on with a process
    // that gave no port. The client can only be built after this, as it needs the port and the
    // token.
    ASSERT_GT(cam_->port(), 0) << cam_->Errors();
    api_ = std::make_unique<ApiClient>(cam_->port(), cam_->token());
    // The page is served from the first line on; the picture follows a moment later.
    api_->WaitStatus([](const json& s) { return s.contains("source") && !s["source"].is_null(); }, 5000);
    // The status can name the source before a snapshot shows it, and this pause bridges that gap.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  json Status() { return api_->Status(); }
  httplib::Result Post(const std::string& path, const std::string& body) { return api_->Post(path, body); }
  // ASSERT cannot be used in a function that returns a value, so a failed snapshot is recorded
  // here and the empty picture still goes back to the caller.
  DecodedPicture Snapshot() {
    DecodedPicture picture = api_->Snapshot();
    EXPECT_GT(picture.width, 0) << "no snapshot";
    return picture;
  }

  // Members are destroyed in reverse order: the client first, then the process, and the folder
  // with the files it was started on last.
  TempDir dir_;
  std::unique_ptr<KvxCamProcess> cam_;
  std::unique_ptr<ApiClient> api_;
};

TEST_F(ControlApiTest, WithoutTheTokenEveryPathAnswers401) {
  for (const char* path :
       {"/", "/api/status", "/api/devices", "/api/snapshot.png", "/preview.mjpg", "/control.js"}) {
    // The bare client adds no token, unlike Status and Post of this fixture.
    auto r = api_->http().Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 401) << path;
    EXPECT_NE(r->body.find("\"error\""), std::string::npos) << path;
  }
  // This token has the right length and alphabet, so only its value can be the reason for the
  // refusal.
  auto wrong = api_->http().Get("/api/status", {{"Authorization", "Bearer " + std::string(64, '0')}});
  EXPECT_EQ(wrong->status, 401);
  auto post = api_->http().Post("/api/settings", "{\"effect\":\"gray\"}", "application/json");
  EXPECT_EQ(post->status, 401);
  // Status sends the real token, so it can look at the settings that the refused POST tried to
  // change.
  EXPECT_EQ(Status()["settings"]["effect"], "none") << "a refused request changes nothing";
}

TEST_F(ControlApiTest, AForeignHostIsRefusedWith403EvenWithTheToken) {
  // The four names are a foreign one without a port, a foreign one with the right port, the right
  // address with a wrong port, and one that merely begins with "localhost".
  for (const std::string& host :
       {std::string("evil.example"), "evil.example:" + std::to_string(cam_->port()),
        std::string("127.0.0.1:1"), "localhost.evil.example:" + std::to_string(cam_->port())}) {
    httplib::Headers headers = api_->bearer();
    // httplib fills in a Host of its own only when the headers hold none, so this value is the one
    // that is sent.
    headers.emplace("Host", host);
    auto r = api_->http().Get("/api/status", headers);
    ASSERT_TRUE(r) << host;
    EXPECT_EQ(r->status, 403) << host;
    auto post = api_->http().Post("/api/settings", headers, "{\"effect\":\"gray\"}", "application/json");
    EXPECT_EQ(post->status, 403) << host;
  }
  // The same token under an accepted name gets through, which shows that the name alone caused the
  // refusals above.
  httplib::Headers local = api_->bearer();
  local.emplace("Host", "localhost:" + std::to_string(cam_->port()));
  EXPECT_EQ(api_->http().Get("/api/status", local)->status, 200);
  EXPECT_EQ(Status()["settings"]["effect"], "none");
}

TEST_F(ControlApiTest, ThePrintedAddressSetsACookieThatOpensThePage) {
  auto first = api_->http().Get(("/?token=" + cam_->token()).c_str());
  ASSERT_TRUE(first);
  // The redirect takes the browser to "/" without the query, so the token does not stay in the
  // address bar.
  EXPECT_EQ(first->status, 303);
  EXPECT_EQ(first->get_header_value("Location"), "/");
  const std::string cookie = first->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  // Everything from the first ';' on is attributes meant for the browser. Only the name and value
  // are sent back, as a browser would do.
  auto page = api_->http().Get("/", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->get_header_value("Content-Type").find("text/html"), std::string::npos);
  EXPECT_NE(page->body.find("id=\"preview\""), std::string::npos);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
}

// The last field is a fragment that must occur in the answer's "error" text, not the whole
// message.
struct Refusal {
  const char* path;
  const char* body;
  int status;
  const char* said;
};

// ControlApiTest already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class RefusedRequestTest : public ControlApiTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedRequestTest, IsAnsweredInWordsAndLeavesTheCameraAsItWas) {
  // Both the status and the picture are taken before the request, so the comparison does not
  // depend on what the defaults are.
  const json before = Status();
  const DecodedPicture shown = Snapshot();
  auto r = Post(GetParam().path, GetParam().body);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, GetParam().status) << r->body;
  const json answer = json::parse(r->body);
  ASSERT_TRUE(answer.contains("error"));
  EXPECT_NE(answer["error"].get<std::string>().find(GetParam().said), std::string::npos) << answer["error"];
  // Gives a change that was wrongly accepted time to reach the picture. Without the pause the
  // snapshot could still show the old one and the test would pass.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const json after = Status();
  EXPECT_EQ(after["settings"], before["settings"]);
  EXPECT_EQ(after["source"], before["source"]);
  EXPECT_EQ(after["state"], before["state"]);
  // Every pixel is compared. That works because the source is a still picture with no moving
  // effect on it.
  EXPECT_EQ(Snapshot().rgb, shown.rgb) << "the camera shows the same picture";
}

// 400 answers a request that is wrong in itself, 422 one that is well formed but cannot be carried
// out, such as capture device 7 or pausing a picture. The zoom [300, 0, 20, 240] fails because its
// left edge lies beyond its right one. 1e309 is past the largest double, about 1.8e308, and is
// named as written. A key given twice is refused even if both values agree. The row with "gray"
// and brightness 500 shows that a valid setting is not applied when its neighbour is refused.
INSTANTIATE_TEST_SUITE_P(
    Bodies, RefusedRequestTest,
    ::testing::Values(
        Refusal{"/api/settings", "{\"effect\": \"gray\"", 400, "not JSON"},
        Refusal{"/api/settings", "", 400, "not JSON"},
        Refusal{"/api/settings", "[\"gray\"]", 400, "JSON object"},
        Refusal{"/api/settings", "{\"effect\": 3}", 400, "effect must be a string"},
        Refusal{"/api/settings", "{\"effect\": \"blur\"}", 400, "unknown effect \"blur\""},
        Refusal{"/api/settings", "{\"effect\": \"gray\", \"brightness\": 500}", 400, "from 1 to 99"},
        Refusal{"/api/settings", "{\"contrast\": 50.5}", 400, "whole number"},
        Refusal{"/api/settings", "{\"enhance\": \"yes\"}", 400, "true or false"},
        Refusal{"/api/settings", "{\"zoom\": [1, 2]}", 400, "[left, top, right, bottom]"},
        Refusal{"/api/settings", "{\"zoom\": [300, 0, 20, 240]}", 400, "0 <= left < right <= 320"},
        Refusal{"/api/settings", "{\"volume\": 11}", 400, "unknown setting \"volume\""},
        Refusal{"/api/settings", "{\"background\": \"blur\"}", 400, "background must be {\"mode\""},
        Refusal{"/api/settings", "{\"background\": {\"mode\": \"fog\"}}", 400, "background must be"},
        Refusal{"/api/settings", "{\"background\": {\"strength\": 20}}", 400, "background must be"},
        Refusal{"/api/settings", "{\"background\": {\"mode\": \"blur\", \"strength\": 0}}", 400,
                "from 1 to 100"},
        Refusal{"/api/settings", "{\"background\": {\"mode\": \"blur\", \"strength\": 7.5}}", 400,
                "whole number"},
        Refusal{"/api/settings", "{\"background\": {\"mode\": \"blur\", \"path\": \"/a.png\"}}", 400,
                "goes with the mode \"picture\""},
        Refusal{"/api/settings", "{\"background\": {\"mode\": \"picture\"}}", 400, "needs the path"},
        Refusal{"/api/settings", "{\"background\": {\"mode\": \"picture\", \"path\": \"/no/such.png\"}}", 400,
                "does not exist"},
        Refusal{"/api/settings", "{\"background\": {\"mode\": \"picture\", \"path\": \"/tmp\"}}", 400,
                "folder"},
        Refusal{"/api/settings", "{\"background\": {\"mode\": \"blur\", \"radius\": 3}}", 400,
                "unknown field \"radius\""},
        Refusal{"/api/source", "{\"kind\": \"tape\"}", 400, "\"kind\" must be"},
        Refusal{"/api/source", "{\"kind\": \"media\"}", 400, "needs \"path\""},
        Refusal{"/api/source", "{\"kind\": \"media\", \"path\": \"/dev/null\"}", 400, "not a regular file"},
        Refusal{"/api/source", "{\"kind\": \"picture\", \"path\": \"/tmp\"}", 400, "folder"},
        Refusal{"/api/source", "{\"kind\": \"picture\", \"path\": \"/no/such.png\"}", 400, "does not exist"},
        Refusal{"/api/source", "{\"kind\": \"device\", \"index\": -1}", 400, "from 0"},
        Refusal{"/api/source", "{\"kind\": \"device\", \"index\": 7}", 422, "there is no capture device 7"},
        Refusal{"/api/playback", "{\"action\": \"rewind\"}", 400, "\"action\" must be"},
        Refusal{"/api/playback", "{\"action\": \"seek\"}", 400, "positionMs"},
        Refusal{"/api/playback", "{\"action\": \"pause\"}", 422, "a picture cannot be paused"},
        Refusal{"/api/playback", "{\"action\": \"seek\", \"positionMs\": 10}", 422, "only a media file"},
        Refusal{"/api/settings", "{\"brightness\": 1e309}", 400, "\"brightness\" holds 1e309"},
        Refusal{"/api/settings", "{\"zoom\": [0, 0, 1e400, 240]}", 400, "\"zoom\" holds 1e400"},
        Refusal{"/api/source", "{\"kind\": \"device\", \"index\": 1e999}", 400, "\"index\" holds 1e999"},
        Refusal{"/api/settings", "{\"effect\": \"gray\", \"effect\": \"none\"}", 400,
                "\"effect\" is given twice"},
        Refusal{"/api/source", "{\"kind\": \"none\", \"kind\": \"none\"}", 400, "\"kind\" is given twice"},
        Refusal{"/api/playback", "{\"action\": \"stop\", \"action\": \"run\"}", 400,
                "\"action\" is given twice"}));

TEST_F(ControlApiTest, AFileThatDoesNotOpenIsExplainedAndTheOldSourceStays) {
  // The file exists and is a regular one, so the request passes the path checks and fails only
  // when it is opened. That is why this is a 422 and the missing file further down a 400.
  auto r = Post("/api/source", "{\"kind\": \"media\", \"path\": \"" + dir_.Path("notes.txt") + "\"}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 422);
  EXPECT_NE(r->body.find("not a media file kvxcam can play"), std::string::npos) << r->body;
  // The failed attempt shows up in lastError while the source stays the picture from SetUp.
  json s = Status();
  EXPECT_EQ(s["source"]["kind"], "picture");
  EXPECT_NE(s["lastError"].get<std::string>().find("notes.txt did not open"), std::string::npos);
  // A file that is not there is refused before anything is tried, and the status says so too.
  r = Post("/api/source", "{\"kind\": \"picture\", \"path\": \"" + dir_.Path("gone.png") + "\"}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  s = Status();
  EXPECT_EQ(s["source"]["kind"], "picture");
  EXPECT_NE(s["lastError"].get<std::string>().find("gone.png did not open: the file does not exist"),
            std::string::npos)
      << s["lastError"];
}

// A capture device stopped and run again plays again (the engine's stop releases the device).
TEST_F(ControlApiTest, ADeviceStoppedAndRunAgainPlaysAgain) {
  ASSERT_EQ(Post("/api/source", "{\"kind\": \"device\", \"index\": 0}")->status, 200);
  // Waits until the device plays and has made more than five frames beyond the given count: from
  // 40 it takes 46. The count makes the difference, as the state alone could say "playing" before
  // any frame has come. The defaults keep the predicate from throwing while a field is absent.
  auto playingFrom = [this](uint64_t frames) {
    return api_->WaitStatus(
        [frames](const json& s) {
          return s.value("state", "") == "playing" && s.value("framesMade", 0ull) > frames + 5;
        },
        5000);
  };
  EXPECT_TRUE(playingFrom(Status().value("framesMade", 0ull)));
  // The second round stops a device that has itself been run again, so a restart that works just
  // once is caught.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(Post("/api/playback", "{\"action\": \"stop\"}")->status, 200);
    EXPECT_EQ(Status()["state"], "stopped");
    ASSERT_EQ(Post("/api/playback", "{\"action\": \"run\"}")->status, 200);
    // The count is read after the run request, so frames made before the stop cannot satisfy the
    // wait.
    EXPECT_TRUE(playingFrom(Status().value("framesMade", 0ull))) << round << " " << Status().dump();
    // It stays playing: a device that gives no frames is reported stopped within a tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const json s = Status();
    EXPECT_EQ(s["state"], "playing") << round;
    // Null here means the restart went through without any error being recorded.
    EXPECT_TRUE(s["lastError"].is_null()) << s["lastError"];
  }
}

TEST_F(ControlApiTest, ABodyPastTheLimitIsRefusedHoweverItIsSent) {
  // The quoted value alone is 65536 bytes, and the JSON around it adds 14 more.
  auto r = Post("/api/settings", "{\"effect\": \"" + std::string(64 * 1024, 'x') + "\"}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
  // Ends after a header line, without the blank line, so that each case can add its own framing
  // headers before closing the head.
  const std::string head = "POST /api/settings HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(cam_->port()) +
                           "\r\nAuthorization: Bearer " + cam_->token() +
                           "\r\nContent-Type: application/json\r\n";
  // The text comes to 20027 bytes, 25 before the spaces and 2 after them. It is well-formed JSON
  // up to its end, so its size is what gets it refused.
  std::string chunked = "{\"effect\": \"gray\", \"x\": \"" + std::string(20000, ' ') + "\"}";
  struct Case {
    std::string request;
    const char* status;
  };
  const Case cases[] = {
      // A length past the limit is refused at once, before any of the body comes.
      {head + "Content-Length: 300000000\r\n\r\n", "413"},
      {head + "Transfer-Encoding: chunked\r\n\r\n" +
           [&] {
             // Cuts the text into 21 chunks, twenty of 1000 bytes and a last one of 27. Each is
             // preceded by its length in hex, "3e8" and then "1b". No total is announced anywhere,
             // so the server can notice the excess only by adding up what arrives.
             std::string body;
             for (size_t at = 0; at < chunked.size(); at += 1000) {
               const std::string piece = chunked.substr(at, 1000);
               char size[16];
               std::snprintf(size, sizeof(size), "%zx\r\n", piece.size());
               body += size + piece + "\r\n";
             }
             // The chunk of length zero ends the body.
             return body + "0\r\n\r\n";
           }(),
       "413"},
      {head + "Content-Length: 17\r\nTransfer-Encoding: chunked\r\n\r\n11\r\n{\"effect\": "
              "\"gray\"}\r\n0\r\n\r\n",
       "400"},
  };
  // Each case has a connection of its own, because the server may close it after refusing.
  for (const Case& c : cases) {
    LoopbackPeer peer(cam_->port());
    peer.Send(c.request);  // the server may close before all of it is taken
    // Only the three digits of the status code are compared.
    EXPECT_EQ(peer.Response().substr(0, 3), c.status) << c.request.substr(0, 160);
  }
  // Two of the refused requests carried "gray", so the setting would show it if either had been
  // applied.
  EXPECT_EQ(Status()["settings"]["effect"], "none");
  // Chunked within the limit is read as any body.
  LoopbackPeer peer(cam_->port());
  // The first chunk has 8 bytes and the second ten, "a" in hex. The cut falls inside the key,
  // between its name and the closing quote, so the body is valid JSON only once the two are
  // joined.
  ASSERT_TRUE(peer.Send(
      head + "Transfer-Encoding: chunked\r\n\r\n8\r\n{\"effect\r\na\r\n\": \"gray\"}\r\n0\r\n\r\n"));
  EXPECT_EQ(peer.Response().substr(0, 3), "200");
  EXPECT_EQ(Status()["settings"]["effect"], "gray");
}

// What a page of another origin (or a program posing as one) can make a browser send with the
// page's cookie: none of it changes the camera.
TEST_F(ControlApiTest, RequestsThatDoNotComeFromThePageChangeNothing) {
  auto first = api_->http().Get(("/?token=" + cam_->token()).c_str());
  ASSERT_TRUE(first);
  // Keeps just the name and value. The cookie is what a browser attaches by itself, so it is the
  // one credential all the requests below have.
  const std::string cookie =
      first->get_header_value("Set-Cookie").substr(0, first->get_header_value("Set-Cookie").find(';'));
  const std::string own = "http://127.0.0.1:" + std::to_string(cam_->port());
  struct Case {
    const char* what;
    httplib::Headers headers;
    const char* type;
    int status;
  };
  // The rows also fix the order of the checks. Plain text from a foreign origin gets 403, so the
  // origin is looked at before the type. A form without the page's header gets 415, so the type is
  // looked at before that header. The last row has the right origin and type and fails on the
  // missing header alone.
  const Case cases[] = {
      {"a no-cors fetch from another port",
       {{"Cookie", cookie}, {"Origin", "http://127.0.0.1:1"}},
       "text/plain",
       403},
      {"text with the cookie", {{"Cookie", cookie}, {"X-Kvxcam-Request", "1"}}, "text/plain", 415},
      {"a form", {{"Cookie", cookie}}, "application/x-www-form-urlencoded", 415},
      {"JSON from another origin",
       {{"Cookie", cookie}, {"Origin", "http://evil.example"}, {"X-Kvxcam-Request", "1"}},
       "application/json",
       403},
      {"JSON marked cross-site",
       {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-site"}, {"X-Kvxcam-Request", "1"}},
       "application/json",
       403},
      {"JSON without the page's header", {{"Cookie", cookie}, {"Origin", own}}, "application/json", 403},
  };
  for (const Case& c : cases) {
    auto r =
        api_->http().Post("/api/settings", c.headers, "{\"effect\": \"gray\", \"brightness\": 90}", c.type);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what << ": " << r->body;
    EXPECT_EQ(Status()["settings"]["effect"], "none") << c.what;
  }
  // A page of another origin cannot read the preview or the snapshot either.
  auto preview = api_->http().Get("/api/snapshot.png", {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-site"}});
  // A read carries no body to check, so here the Sec-Fetch-Site header decides.
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->status, 403);
  // The page itself does what they could not.
  auto page =
      api_->http().Post("/api/settings", {{"Cookie", cookie}, {"Origin", own}, {"X-Kvxcam-Request", "1"}},
                        "{\"effect\": \"gray\"}", "application/json");
  // Same cookie, origin and type as the last refused row; the added header is the difference
  // between 403 and 200.
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200) << page->body;
  EXPECT_EQ(Status()["settings"]["effect"], "gray");
}

// Idle sockets, slow senders, refused preview streams and header floods, all held at once by
// peers without the token: the page still answers and the camera keeps making frames.
TEST_F(ControlApiTest, HostilePeersHoldUpNeitherThePageNorTheCamera) {
  ASSERT_EQ(Post("/api/settings", "{\"effect\": \"wave\"}")->status, 200);  // a frame every interval
  // Taken before the peers connect, so that the growth measured at the end includes whatever the
  // server keeps for them. The bound of 48 MiB is below the amount of header data sent, so storing
  // all of it would fail the test.
  const int64_t rssBefore = ResidentKiB(cam_->pid());
  std::vector<std::unique_ptr<LoopbackPeer>> held;
  // These connect and send nothing.
  for (int i = 0; i < 300; ++i) held.push_back(std::make_unique<LoopbackPeer>(cam_->port()));
  const std::string stream = "GET /preview.mjpg HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(cam_->port()) +
                             "\r\nAuthorization: Bearer " + cam_->token() + "\r\n\r\n";
  // These ask for the stream and never read from it, so whatever the server sends them piles up in
  // the socket buffers.
  for (int i = 0; i < 42; ++i) {
    held.push_back(std::make_unique<LoopbackPeer>(cam_->port()));
    held.back()->Send(stream);
  }
  std::vector<std::unique_ptr<LoopbackPeer>> slow;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(std::make_unique<LoopbackPeer>(cam_->port()));
    // The header line is left open, so the request is never complete and the server has nothing to
    // answer yet.
    slow.back()->Send("GET /api/status HTTP/1.1\r\nX-Slow: ");
  }
  // Read by the trickle thread and cleared by the test's own, hence atomic.
  std::atomic<bool> busy{true};
  // One more byte per peer every 200 ms keeps these connections from ever being idle for long. The
  // thread uses the vector by reference, so the vector must not change while it runs, and the
  // thread must be joined before the vector goes.
  std::thread trickle([&] {
    for (int round = 0; busy.load(); ++round) {
      for (auto& peer : slow) peer->Send("x");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  std::vector<std::thread> floods;
  for (int i = 0; i < 4; ++i) {
    floods.emplace_back([this] {
      LoopbackPeer peer(cam_->port());
      peer.Send("GET /api/status HTTP/1.1\r\n");
      // Each line is 8011 bytes. Four threads with up to 2000 lines each make at most about 64
      // million bytes.
      const std::string line = "X-Flood: " + std::string(8000, 'a') + "\r\n";
      // Sending is all the loop does. It ends early once Send fails, for instance because the
      // server has closed the connection.
      for (int n = 0; n < 2000 && peer.Send(line); ++n) {
      }
    });
  }
  // The idle, streaming and slow peers are all still held here, and the floods may still be
  // running.
  const int64_t made = Status()["framesMade"].get<int64_t>();
  EXPECT_GT(made, 0) << "the status answers while all of it is held";
  EXPECT_TRUE(
      api_->WaitStatus([made](const json& s) { return s["framesMade"].get<int64_t>() > made + 5; }, 10000));
  // The floods end by themselves, but the trickle runs until busy is cleared, so joining it before
  // that would hang. The checks above are EXPECTs because an ASSERT would return past the joins,
  // and destroying a thread that has not been joined ends the program.
  for (std::thread& t : floods) t.join();
  busy.store(false);
  trickle.join();
  // 64 MB of header lines were sent; none of them was kept.
  EXPECT_LT(ResidentKiB(cam_->pid()) - rssBefore, 48 * 1024);
}

TEST_F(ControlApiTest, AConnectionStaysOpenForRequestAfterRequest) {
  LoopbackPeer peer(cam_->port());
  const std::string status = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(cam_->port()) +
                             "\r\nAuthorization: Bearer " + cam_->token() + "\r\n\r\n";
  // One socket carries all thirty requests. Each answer is read to its end before the next request
  // goes out, or the following read would start inside the old one.
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(peer.Send(status)) << i;
    ASSERT_EQ(peer.Response().substr(0, 3), "200") << i;
  }
  EXPECT_NE(peer.lastHead().find("Connection: keep-alive"), std::string::npos);
  // The header only promises an open connection; this checks that the server keeps to it after the
  // last answer.
  EXPECT_FALSE(peer.ClosedByServer(200));
  auto icon = api_->http().Get("/favicon.ico", api_->bearer());
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 200);
  // The type is SVG although the path ends in .ico.
  EXPECT_EQ(icon->get_header_value("Content-Type"), "image/svg+xml");
}

TEST_F(ControlApiTest, APictureIsDeliveredAtTheCamerasRateThoughNothingNewIsMade) {
  // Making a frame and delivering one are counted apart. The delivery rate needs a moment to build
  // up after the start, so it is waited for first.
  ASSERT_TRUE(api_->WaitStatus([](const json& s) { return s.value("deliveredFps", 0.0) > 5.0; }, 5000))
      << Status().dump();
  const uint64_t made = Status().value("framesMade", 0ull);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  const json s = Status();
  // One frame of slack is left for a picture that was being made when the count was read.
  EXPECT_LE(s.value("framesMade", 0ull), made + 1) << "a still picture is not made again";
  EXPECT_GT(s.value("deliveredFps", 0.0), 5.0);
}

TEST_F(ControlApiTest, SettingsChangeWhatTheCameraShowsAndTheSnapshot) {
  DecodedPicture before = Snapshot();
  // At 320 by 240 each quarter is 160 by 120, so (40, 40) lies well inside the red one and (280,
  // 200) inside the white one.
  ASSERT_EQ(before.width, 320);
  EXPECT_TRUE(before.Near(40, 40, {255, 0, 0}));
  EXPECT_TRUE(before.Near(280, 200, {255, 255, 255}));
  auto r = Post("/api/settings", "{\"zoom\": [160, 0, 320, 120], \"effect\": \"mirror\"}");
  ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "");
  EXPECT_EQ(json::parse(r->body)["settings"]["zoom"], json({160, 0, 320, 120}));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // The zoom takes the top right of what the camera showed: mirrored, the red quarter.
  DecodedPicture zoomed = Snapshot();
  // The zoom enlarges twofold, so (40, 40) comes from (180, 20) of the picture as shown. That
  // picture was mirrored, so the colour is the one at about x = 139 of the original, still in its
  // red half. (280, 200) comes from (300, 100), or about x = 19, which is red as well.
  EXPECT_TRUE(zoomed.Near(40, 40, {255, 0, 0}));
  EXPECT_TRUE(zoomed.Near(280, 200, {255, 0, 0}));
  // Only the effect is sent and the zoom stays as set, which is why the next snapshot is still a
  // single colour.
  ASSERT_EQ(Post("/api/settings", "{\"effect\": \"none\"}")->status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  zoomed = Snapshot();
  EXPECT_TRUE(zoomed.Near(40, 40, {0, 255, 0})) << "without the mirror, the green quarter";
  EXPECT_TRUE(zoomed.Near(280, 200, {0, 255, 0}));
  // Null takes the zoom away, while leaving the key out would have kept it.
  ASSERT_EQ(Post("/api/settings", "{\"zoom\": null, \"effect\": \"gray\"}")->status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  DecodedPicture grey = Snapshot();
  // Equal channels are what make it grey. The level itself is left open.
  const Rgb red = grey.At(40, 40);
  EXPECT_TRUE(red.r == red.g && red.g == red.b) << red.r << "," << red.g << "," << red.b;
}

TEST_F(ControlApiTest, TheBackgroundIsBlurredOrReplacedAndTheStatusSaysSo) {
  // The quarters picture has nobody in it: it is all room.
  const DecodedPicture before = Snapshot();
  auto r = Post("/api/settings", "{\"background\": {\"mode\": \"blur\", \"strength\": 80}}");
  ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "");
  // The answer lists all three background fields, with a null path when the mode uses none.
  EXPECT_EQ(json::parse(r->body)["settings"]["background"],
            json({{"mode", "blur"}, {"strength", 80}, {"path", nullptr}}));
  ASSERT_TRUE(api_->WaitStatus([](const json&) { return true; }, 100));
  // Where the red and the blue quarters meet, the blur mixes them.
  bool mixed = false;
  // The blur may take a while to appear and the loop does not wait on any status field for it. It
  // looks at up to fifty snapshots, 100 ms apart, and stops at the first that shows the mix.
  for (int i = 0; i < 50 && !mixed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const DecodedPicture blurred = Snapshot();
    // Row 119 is the last of the red quarter and row 120 the first of the blue one. Column 80 is
    // the middle of both, far from the green and white side. Unblurred, this point is plain red,
    // so a clear share of blue can only come from the blur.
    const Rgb edge = blurred.At(80, 119);
    mixed = edge.r > 60 && edge.b > 60;
  }
  EXPECT_TRUE(mixed) << "the room is blurred";
  EXPECT_TRUE(before.Near(80, 119, {255, 0, 0}));

  const std::string room = dir_.Path("room.png");
  WriteMagenta(room);
  r = Post("/api/settings", "{\"background\": {\"mode\": \"picture\", \"path\": \"" + room + "\"}}");
  ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "");
  EXPECT_EQ(json::parse(r->body)["settings"]["background"]["path"], room);
  bool replaced = false;
  for (int i = 0; i < 50 && !replaced; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const DecodedPicture shown = Snapshot();
    // Points in two opposite quarters must both match, so a picture that covers just part of the
    // room does not pass.
    replaced = shown.Near(40, 40, {200, 0, 200}, 4) && shown.Near(280, 200, {200, 0, 200}, 4);
  }
  EXPECT_TRUE(replaced) << "the room is the picture";

  // A file that is no picture changes nothing, and says why.
  r = Post("/api/settings", "{\"background\": {\"mode\": \"picture\", \"path\": \"" + dir_.Path("notes.txt") +
                                "\"}, \"effect\": \"gray\"}");
  // A valid effect travels with the unusable file, to show that a request is applied as a whole or
  // not at all.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 422);
  EXPECT_NE(r->body.find("not a JPEG or PNG picture"), std::string::npos) << r->body;
  EXPECT_EQ(Status()["settings"]["effect"], "none") << "nothing of the request was applied";
  // The mode set by the earlier request stays in force.
  EXPECT_EQ(Status()["settings"]["background"]["mode"], "picture");

  ASSERT_EQ(Post("/api/settings", "{\"background\": {\"mode\": \"none\"}}")->status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_TRUE(Snapshot().Near(80, 119, {255, 0, 0})) << "the picture as it is again";
}

// Without the model the background is refused in words; everything else goes on.
TEST(ControlApiModelTest, WithoutTheModelTheBackgroundIsRefusedAndTheRestWorks) {
  // The fixture is not used, because the process needs other arguments and another environment.
  // The model folder it is pointed to holds only the quarters picture, so no model can be found
  // there.
  TempDir dir;
  WriteQuarters(dir.Path("quarters.png"));
  KvxCamProcess cam({"--picture", dir.Path("quarters.png"), "--background", "blur"},
                    {{"KVXCAM_MODEL_DIR", dir.path()}});
  ASSERT_GT(cam.port(), 0) << cam.Errors();
  ApiClient api(cam.port(), cam.token());
  ASSERT_TRUE(
      api.WaitStatus([](const json& s) { return s.contains("source") && !s["source"].is_null(); }, 5000));
  // The blur asked for on the command line is dropped with a message and the camera starts without
  // it, instead of refusing to run.
  EXPECT_EQ(api.Status()["settings"]["background"]["mode"], "none");
  EXPECT_NE(cam.Errors().find("the background blur is not available"), std::string::npos) << cam.Errors();
  auto r = api.Post("/api/settings", "{\"background\": {\"mode\": \"blur\"}, \"effect\": \"mirror\"}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 422);
  // The same text is expected in the answer and, further down, in the status, so it is kept for
  // the comparison.
  const std::string error = json::parse(r->body)["error"];
  EXPECT_NE(error.find("person-segmentation model is not installed"), std::string::npos) << error;
  EXPECT_NE(error.find(dir.path()), std::string::npos) << "where it looked: " << error;
  const json s = api.Status();
  // The mirror effect came in the same request as the refused background and must not have been
  // applied. It is accepted when sent alone below.
  EXPECT_EQ(s["settings"]["effect"], "none");
  EXPECT_EQ(s["lastError"], error);
  r = api.Post("/api/settings", "{\"effect\": \"mirror\"}");
  EXPECT_EQ(r->status, 200) << "the other settings still work";
}

// Counts the JPEG parts of a preview stream until `parts` came or the stream ends.
int ReadPreview(int port, const std::string& token, int parts) {
  httplib::Client client("127.0.0.1", port);
  // A stream that stalls ends the read after ten seconds, so the caller gets a low count rather
  // than a test that hangs.
  client.set_read_timeout(10, 0);
  int seen = 0;
  std::string pending;
  client.Get("/preview.mjpg", {{"Authorization", "Bearer " + token}}, [&](const char* data, size_t length) {
    // A header may be split between two pieces of data, so the text is gathered and searched as a
    // whole.
    pending.append(data, length);
    for (size_t at; (at = pending.find("Content-Type: image/jpeg")) != std::string::npos;) {
      ++seen;
      // Erasing through the first letter of the match is enough to keep it from being found again,
      // and whatever follows stays for the next search.
      pending.erase(0, at + 1);
    }
    // Returning false makes httplib give up the request, the way to leave a stream that has no end
    // of its own.
    return seen < parts;
  });
  return seen;
}

TEST_F(ControlApiTest, TwoViewersGetThePreviewAtOnce) {
  // Each thread writes its own counter, and both are read only after the joins, so no lock is
  // needed.
  int first = 0;
  int second = 0;
  std::thread a([&] { first = ReadPreview(cam_->port(), cam_->token(), 3); });
  std::thread b([&] { second = ReadPreview(cam_->port(), cam_->token(), 3); });
  a.join();
  b.join();
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 3) << "a still picture is sent again each second, so both get their three";
}

// Opens the stream on a bare socket, reads into the middle of the first JPEG and goes away.
void LeaveMidFrame(int port, const std::string& token) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // ASSERT returns from this function only, so the test that calls it goes on with its next
  // viewer.
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  const std::string request = "GET /preview.mjpg HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nAuthorization: Bearer " + token + "\r\n\r\n";
  ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  std::string seen;
  // Small on purpose of the test: a read takes at most 256 bytes, so the loop stops soon after the
  // JPEG begins instead of swallowing the whole frame.
  char chunk[256];
  // Past the part's headers and a little into the JPEG, then close without reading the rest.
  while (seen.find("\xff\xd8") == std::string::npos) {
    const ssize_t n = read(fd, chunk, sizeof(chunk));
    // Ends the loop if the server closes or the read fails before a JPEG starts, which would
    // otherwise repeat forever.
    if (n <= 0) break;
    seen.append(chunk, static_cast<size_t>(n));
  }
  // The answer's head is in the gathered text as well, so this confirms that a preview stream was
  // opened and not a refusal read.
  EXPECT_NE(seen.find("multipart/x-mixed-replace"), std::string::npos);
  // When received bytes are still unread, closing makes the system reset the connection, so the
  // server's next writes to it fail.
  close(fd);
}

TEST_F(ControlApiTest, ViewersThatLeaveMidFrameHurtNeitherTheServerNorTheCamera) {
  // The viewers leave one after another, so a stream that is not given up would add to those left
  // by the earlier ones.
  for (int i = 0; i < 6; ++i) LeaveMidFrame(cam_->port(), cam_->token());
  // Animated, the picture is made again each frame: the camera must keep making them.
  ASSERT_EQ(Post("/api/settings", "{\"effect\": \"wave\"}")->status, 200);
  // Taken after the viewers are gone, so the frames counted later were made after their
  // connections broke.
  const int64_t made = Status()["framesMade"].get<int64_t>();
  EXPECT_EQ(ReadPreview(cam_->port(), cam_->token(), 3), 3) << "another viewer still gets frames";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_GT(Status()["framesMade"].get<int64_t>(), made + 2);
  // This has to come last, since the checks above need the running process.
  EXPECT_EQ(cam_->Interrupt(), 0) << "and kvxcam still ends cleanly";
}

}  // namespace

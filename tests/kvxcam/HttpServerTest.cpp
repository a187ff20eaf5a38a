// The control page's HTTP server against hostile and ordinary peers on loopback: idle and slow
// sockets, floods and oversized bodies never hold up an admitted request; heads are judged
// before bodies; slow jobs never stall the loop; connections stay open between requests; Stop
// ends streams and connections. The server runs with short timeouts, so every wait is short;
// each wait is bounded and generous, and nothing is timed.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/kvxcam/ControlTestSupport.h"
#include "tools/kvxcam/HttpServer.h"

namespace {

// `pass` adds the header that the server's admit handler looks for; without it the request is
// answered 401.
std::string Get(const std::string& path, bool pass = true) {
  return "GET " + path + " HTTP/1.1\r\nHost: test\r\n" + (pass ? "X-Pass: yes\r\n" : "") + "\r\n";
}

// A server that admits requests carrying "X-Pass: yes" and answers:
//   /now      at once, on the loop, with its body
//   /slow     on lane 0, once the test opens the gate
//   /stream   on lane 1, "part" every few milliseconds until the peer or the server goes
//   /echo     (POST) on lane 1, with the body it got
class HttpServerTest : public ::testing::Test {
 protected:
  // Only fills in the limits. The server is made later, in StartServer, so a test can change a
  // limit first, as the Stop test does.
  void SetUp() override {
    limits_.request.maxBodyBytes = 1024;
    limits_.request.maxHeadBytes = 4096;
    limits_.request.maxHeaderCount = 20;
    // A connection with no admitted request yet gets 300 ms of silence, one that has been admitted
    // 2000 ms. The tests that expect idle peers to be dropped rely on the short one.
    limits_.idleTimeout = std::chrono::milliseconds(300);
    limits_.admittedIdleTimeout = std::chrono::milliseconds(2000);
    limits_.headTimeout = std::chrono::milliseconds(500);
    limits_.bodyTimeout = std::chrono::milliseconds(500);
    limits_.writeTimeout = std::chrono::milliseconds(1000);
    limits_.lingerTimeout = std::chrono::milliseconds(200);
    limits_.maxConnections = 200;
    limits_.maxUnprovenPerPeer = 32;
  }
  // The gate opens before Stop because AfterGate waits without a time limit. A test that failed
  // early would otherwise leave a job blocked on lane 0 while the server shuts down. The pointer
  // is null if the test never started a server.
  void TearDown() override {
    OpenGate();
    if (server_) server_->Stop();
  }

  void StartServer() {
    HttpServer::Handlers handlers;
    // Having no value lets the request go on; a response is sent in its place. It looks at the
    // head alone, which is how a POST can be answered 401 before its body comes.
    handlers.admit = [](const HttpRequest& r) -> std::optional<HttpResponse> {
      if (r.HeaderOr("x-pass") == "yes") return std::nullopt;
      return HttpResponse::Text(401, "text/plain", "no pass");
    };
    // Either a finished response, answered on the loop, or a job made of a lane number and the
    // function to run there. Whatever may block belongs in a job.
    handlers.route = [this](HttpRequest& r) -> std::variant<HttpResponse, HttpServer::Job> {
      if (r.path == "/now") return HttpResponse::Text(200, "text/plain", "now");
      if (r.path == "/slow") return HttpServer::Job{0, [this](const HttpRequest&) { return AfterGate(); }};
      if (r.path == "/echo")
        return HttpServer::Job{
            1, [](const HttpRequest& q) { return HttpResponse::Text(200, "text/plain", q.body); }};
      if (r.path == "/stream") return HttpServer::Job{1, [](const HttpRequest&) { return Streamed(); }};
      return HttpResponse::Text(404, "text/plain", "none");
    };
    handlers.refuse = [](int status, const std::string& reason) {
      return HttpResponse::Text(status, "text/plain", reason);
    };
    server_ = std::make_unique<HttpServer>(limits_, std::move(handlers), std::vector<int>{1, 2},
                                           HttpHeaders{{"X-Default", "1"}});
    std::string why;
    // Port 0 lets the system pick a free port, so test runs side by side do not collide; port()
    // tells which one it was.
    ASSERT_TRUE(server_->Bind("127.0.0.1", 0, &why)) << why;
    server_->Start();
  }

  static HttpResponse Streamed() {
    HttpResponse r;
    r.contentType = "text/plain";
    // The short sleep keeps the endless stream from flooding the peer, and the result of Write is
    // handed back so that the stream can end when writing no longer works.
    r.stream = [](HttpStreamWriter& w) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return w.Write("part\n", 5);
    };
    return r;
  }

  HttpResponse AfterGate() {
    std::unique_lock<std::mutex> lock(gateMutex_);
    // The predicate covers a gate opened before the job gets here, as well as spurious wakeups.
    // Nothing closes the gate again, so every later /slow in the same test is answered at once.
    gateChanged_.wait(lock, [this] { return gateOpen_; });
    return HttpResponse::Text(200, "text/plain", "slow");
  }
  void OpenGate() {
    std::lock_guard<std::mutex> lock(gateMutex_);
    gateOpen_ = true;
    gateChanged_.notify_all();
  }

  int port() const { return server_->port(); }
  // An admitted request on a fresh connection: its "STATUS body".
  std::string Ask(const std::string& path) {
    LoopbackPeer peer(port());
    // A failed connection or send gives an empty string, which matches no expected answer, so the
    // caller's check fails.
    if (!peer.connected() || !peer.Send(Get(path))) return "";
    return peer.Response();
  }

  HttpServer::Limits limits_;
  // The gate fields below are destroyed before the server, being declared after it, so jobs that
  // use them must have ended in TearDown.
  std::unique_ptr<HttpServer> server_;
  std::mutex gateMutex_;
  std::condition_variable gateChanged_;
  bool gateOpen_ = false;
};

TEST_F(HttpServerTest, AnAdmittedRequestIsAnsweredWhileIdleAndSlowPeersAreHeld) {
  StartServer();
  std::vector<std::unique_ptr<LoopbackPeer>> idle;
  // 300 is more than both the 32 unadmitted connections allowed to one peer and the 200 allowed in
  // all, so the server has to let some go.
  for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<LoopbackPeer>(port()));
  std::vector<std::unique_ptr<LoopbackPeer>> slow;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(std::make_unique<LoopbackPeer>(port()));
    // The head stops inside a header value, and the thread below only lengthens that value, so it
    // never becomes complete.
    slow.back()->Send("GET /now HTTP/1.1\r\nX-Slow: ");
  }
  std::atomic<bool> trickling{true};
  std::thread trickle([&] {
    while (trickling.load()) {
      for (auto& peer : slow) peer->Send("x");
      // A byte every 100 ms keeps each peer inside the 300 ms idle limit, so only the 500 ms limit
      // on the whole head can end it.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  EXPECT_EQ(Ask("/now"), "200 now");
  // The one extra is the connection Ask has just used, which was admitted and does not count
  // against the cap.
  EXPECT_LE(server_->OpenConnections(), limits_.maxUnprovenPerPeer + 1)
      << "a peer's unadmitted connections past its cap push out its oldest";
  EXPECT_TRUE(idle.front()->ClosedByServer()) << "the oldest idle socket was let go";
  // A head that does not come whole in time is answered 408 and closed.
  for (auto& peer : slow) {
    EXPECT_TRUE(peer->ClosedByServer());
    // The trickle goes on after the server has closed, and TCP may then reset the connection and
    // lose the answer, so nothing received passes as well as a 408.
    EXPECT_TRUE(peer->received().empty() || peer->received().rfind("HTTP/1.1 408", 0) == 0)
        << peer->received();
  }
  trickling.store(false);
  trickle.join();
  EXPECT_EQ(Ask("/now"), "200 now");
}

// Three peers stop at different points: before the first byte, inside the head, and after 3 of 10
// body bytes. Only the last two have begun a request, so only they are owed an answer.
TEST_F(HttpServerTest, IdleAndHalfSentRequestsTimeOut) {
  StartServer();
  LoopbackPeer idle(port());
  LoopbackPeer partial(port());
  ASSERT_TRUE(partial.Send("GET /now HTTP/1.1\r\nHost: a\r\n"));
  LoopbackPeer body(port());
  ASSERT_TRUE(body.Send("POST /echo HTTP/1.1\r\nX-Pass: yes\r\nContent-Length: 10\r\n\r\nabc"));
  EXPECT_TRUE(idle.ClosedByServer());
  EXPECT_TRUE(idle.received().empty()) << "an idle socket is closed without a word";
  EXPECT_TRUE(partial.ClosedByServer());
  EXPECT_EQ(partial.received().rfind("HTTP/1.1 408", 0), 0u) << partial.received();
  EXPECT_TRUE(body.ClosedByServer());
  EXPECT_EQ(body.received().rfind("HTTP/1.1 408", 0), 0u) << body.received();
}

TEST_F(HttpServerTest, OversizedAndMalformedRequestsAreRefusedAtOnce) {
  StartServer();
  struct Case {
    std::string request;  // sent, and nothing after it
    const char* status;
  };
  // The chunk size 800 is hexadecimal, 2048 bytes, so it is over the cap of 1024 before any data
  // comes. The 5000-byte header and the 21 headers have no end of head, so they must be refused
  // while still incomplete. The last case has a length within the cap and lacks only the pass.
  const Case cases[] = {
      {"POST /echo HTTP/1.1\r\nX-Pass: yes\r\nContent-Length: 5000\r\n\r\n", "413"},
      {"POST /echo HTTP/1.1\r\nX-Pass: yes\r\nTransfer-Encoding: chunked\r\n\r\n800\r\n", "413"},
      {"POST /echo HTTP/1.1\r\nX-Pass: yes\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
       "400"},
      {"GET /now HTTP/1.1\r\nX-Pass: yes\r\nX-Big: " + std::string(5000, 'a'), "431"},
      {[] {
         std::string raw = "GET /now HTTP/1.1\r\n";
         for (int i = 0; i < 21; ++i) raw += "X-" + std::to_string(i) + ": 1\r\n";
         return raw;
       }(),
       "431"},
      {"GET /now HTTP/1.1\r\nNo colon here\r\n\r\n", "400"},
      {"POST /echo HTTP/1.1\r\nContent-Length: 900\r\n\r\n", "401"},  // refused by its head alone
  };
  for (const Case& c : cases) {
    LoopbackPeer peer(port());
    ASSERT_TRUE(peer.Send(c.request));
    // Nothing more is sent, so the answer must come from these bytes alone. A server that waited
    // for the rest would time out and answer 408 instead.
    EXPECT_EQ(peer.Response().substr(0, 3), c.status) << c.request.substr(0, 80);
    EXPECT_TRUE(peer.ClosedByServer()) << c.request.substr(0, 80);
  }
}

TEST_F(HttpServerTest, AHeaderFloodIsAnswered431AndDropped) {
  StartServer();
  std::vector<std::thread> floods;
  std::atomic<int> refused{0};
  for (int i = 0; i < 4; ++i) {
    floods.emplace_back([&] {
      LoopbackPeer peer(port());
      peer.Send("GET /now HTTP/1.1\r\n");
      const std::string line = "X-Flood: " + std::string(8000, 'a') + "\r\n";
      // One line of 8011 bytes is already past the 4096-byte head cap. The loop goes on sending
      // until Send fails or 2000 lines are out, so the refusal has to reach a peer that is still
      // writing.
      for (int n = 0; n < 2000 && peer.Send(line); ++n) {
      }
      if (peer.Response().rfind("431", 0) == 0) refused.fetch_add(1);
    });
  }
  for (std::thread& t : floods) t.join();
  EXPECT_EQ(refused.load(), 4);
  EXPECT_EQ(Ask("/now"), "200 now");
}

TEST_F(HttpServerTest, AConnectionServesRequestAfterRequestAndPipelinedOnesInOrder) {
  StartServer();
  LoopbackPeer peer(port());
  // All 100 requests use one socket, so a connection closed between two of them fails the next
  // Send or Response.
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(peer.Send(Get("/now")));
    ASSERT_EQ(peer.Response(), "200 now") << i;
  }
  EXPECT_NE(peer.lastHead().find("Connection: keep-alive"), std::string::npos);
  EXPECT_NE(peer.lastHead().find("X-Default: 1"), std::string::npos);
  // Three requests go out in one send. The middle one runs as a job on lane 1 while the other two
  // are answered on the loop, so the quick 404 must wait for the echo and not overtake it.
  ASSERT_TRUE(peer.Send(Get("/now") + "POST /echo HTTP/1.1\r\nX-Pass: yes\r\nContent-Length: 2\r\n\r\nhi" +
                        Get("/missing")));
  EXPECT_EQ(peer.Response(), "200 now");
  EXPECT_EQ(peer.Response(), "200 hi");
  EXPECT_EQ(peer.Response(), "404 none");
  ASSERT_TRUE(peer.Send("GET /now HTTP/1.1\r\nX-Pass: yes\r\nConnection: close\r\n\r\n"));
  EXPECT_EQ(peer.Response(), "200 now");
  EXPECT_TRUE(peer.ClosedByServer());
}

TEST_F(HttpServerTest, ABodyExpectingContinueIsAskedFor) {
  StartServer();
  LoopbackPeer peer(port());
  ASSERT_TRUE(
      peer.Send("POST /echo HTTP/1.1\r\nX-Pass: yes\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"));
  // The interim answer is read before the body is sent; a server that waited silently for the body
  // would fail here.
  EXPECT_EQ(peer.Response().substr(0, 3), "100");
  ASSERT_TRUE(peer.Send("body"));
  EXPECT_EQ(peer.Response(), "200 body");
}

TEST_F(HttpServerTest, ASlowJobHoldsUpNeitherTheLoopNorTheOtherLane) {
  StartServer();
  LoopbackPeer slow(port());
  // This job holds lane 0 until the gate opens. The next two requests take the other routes, the
  // loop itself and lane 1, and both must be answered while it is blocked.
  ASSERT_TRUE(slow.Send(Get("/slow")));
  EXPECT_EQ(Ask("/now"), "200 now");
  LoopbackPeer echo(port());
  ASSERT_TRUE(echo.Send("POST /echo HTTP/1.1\r\nX-Pass: yes\r\nContent-Length: 1\r\n\r\nx"));
  EXPECT_EQ(echo.Response(), "200 x");
  OpenGate();
  EXPECT_EQ(slow.Response(), "200 slow");
}

TEST_F(HttpServerTest, StopEndsStreamsAndConnectionsAndWaitsForJobs) {
  // Makes the idle limit longer than a peer waits, so when the silent connection closes below,
  // Stop closed it and not the timeout.
  limits_.idleTimeout = std::chrono::milliseconds(kPeerWaitMs * 2);
  StartServer();
  LoopbackPeer stream(port());
  ASSERT_TRUE(stream.Send(Get("/stream")));
  LoopbackPeer idle(port());
  LoopbackPeer admitted(port());
  ASSERT_TRUE(admitted.Send(Get("/now")));
  EXPECT_EQ(admitted.Response(), "200 now");
  // The stream runs: its head and some parts come.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerWaitMs);
  // ClosedByServer is used here to read: each call takes in what has come, for a short while. Two
  // parts in a row show that the stream is writing when Stop is called.
  while (stream.received().find("part\npart\n") == std::string::npos &&
         std::chrono::steady_clock::now() < until)
    stream.ClosedByServer(50);
  ASSERT_NE(stream.received().find("HTTP/1.1 200"), std::string::npos);
  // TearDown calls Stop again after this, so a second call must do no harm.
  server_->Stop();
  EXPECT_TRUE(stream.ClosedByServer());
  EXPECT_TRUE(idle.ClosedByServer());
  EXPECT_TRUE(admitted.ClosedByServer());
  EXPECT_EQ(server_->OpenConnections(), 0u);
}

}  // namespace

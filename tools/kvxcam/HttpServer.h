// A small HTTP/1.1 server for the control page, built so that what a peer that has not shown
// the token can hold is bounded:
// - one thread (the loop) accepts and reads every connection without blocking (epoll), so the
//   accept path never waits behind a slow reader and an idle socket costs no thread;
// - a request's head must come whole within headTimeout of its first byte (idleTimeout before
//   it), its body within bodyTimeout; the reader caps the head's bytes and lines and the body's
//   bytes before storing them (HttpRequestReader);
// - connections are capped in all (maxConnections, lowered to fit the process's descriptor
//   limit) and per peer address among those that have not been admitted yet
//   (maxUnprovenPerPeer): a new connection over a cap closes that peer's oldest unadmitted one,
//   so a flood of idle sockets pushes out only its own;
// - a connection is admitted by the owner's `admit` looking at the head alone (no body read
//   yet); a refused one gets its answer and is closed (what it still sends is read and dropped
//   for a moment, so that the answer arrives).
// Admitted requests are answered at once by `route` on the loop, or handed as a job to one of
// the lanes (a WorkQueue each), so that slow calls never stall the loop; a job may answer with
// a stream, which its lane's thread writes until it ends. Connections stay open between
// requests (TCP_NODELAY, no cap on requests per connection).
// Threads: Bind, Start and Stop on the owner's thread; admit and route on the loop thread;
// jobs on the lanes' threads. Stop closes every connection, ends the streams and waits for the
// running jobs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "tools/kvxcam/HttpMessage.h"
#include "tools/kvxcam/HttpRequestReader.h"
#include "tools/kvxcam/WorkQueue.h"

class HttpServer {
 public:
  using Clock = std::chrono::steady_clock;
  using Millis = std::chrono::milliseconds;

  struct Limits {
    HttpRequestReader::Limits request;
    Millis idleTimeout{5000};           // before a request's first byte (unadmitted connections)
    Millis admittedIdleTimeout{60000};  // between requests of an admitted connection
    Millis headTimeout{10000};          // from a request's first byte to the end of its head
    Millis bodyTimeout{10000};          // from the end of the head to the end of the body
    Millis writeTimeout{10000};         // an answer (or a stream's write) that does not drain
    Millis lingerTimeout{2000};         // reading what a refused peer still sends
    size_t lingerBytes = 256 * 1024;
    size_t maxConnections = 512;
    size_t maxUnprovenPerPeer = 64;
  };

  struct Job {
    size_t lane = 0;
    std::function<HttpResponse(const HttpRequest&)> run;
  };

  // Each is called on the loop thread and must be quick.
  struct Handlers {
    // The head alone: a response refuses the request; none admits it.
    std::function<std::optional<HttpResponse>(const HttpRequest&)> admit;
    // The whole admitted request: an answer now, or a job for a lane.
    std::function<std::variant<HttpResponse, Job>(HttpRequest&)> route;
    // The answer to a request the server itself refuses (malformed, too large, too slow).
    std::function<HttpResponse(int status, const std::string& reason)> refuse;
  };

  // `laneThreads`: the threads of each lane, by the lane's index.
  HttpServer(Limits limits, Handlers handlers, std::vector<int> laneThreads, HttpHeaders defaultHeaders);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on `address`:`port` (0: a free port); false with the reason.
  bool Bind(const std::string& address, int port, std::string* error);
  int port() const { return port_; }
  void Start();
  void Stop();

  // The connections open now (accepted and not yet closed), for tests and measurements.
  size_t OpenConnections() const { return open_.load(); }

 private:
  struct Connection;
  struct Completion {
    uint64_t id;
    std::optional<HttpResponse> response;  // none: a stream ended, close
    bool keepAlive;
  };
  class StreamWriter;

  void Loop();
  int NextTimeoutMs() const;
  void AcceptAll();
  Connection* Add(int fd, std::string peer);
  void MakeRoom(const std::string& peer);
  bool Evict(Connection* victim);
  Connection* Oldest(const std::function<bool(const Connection&)>& which);
  void OnEvent(uint64_t id, uint32_t events);
  void ReadFrom(Connection& c);
  void Process(Connection& c, const char* data, size_t size);
  bool Admit(Connection& c);
  void Dispatch(Connection& c, HttpRequest request);
  void RunJob(uint64_t id, int fd, const Job& job, const HttpRequest& request);
  void Stream(int fd, HttpResponse& response);
  void Respond(Connection& c, HttpResponse response, bool close, bool linger);
  void Refuse(Connection& c, int status, const std::string& reason);
  void TryWrite(Connection& c);
  void AfterWrite(Connection& c);
  void TakeCompletions();
  void ExpireDeadlines();
  void Watch(Connection& c, uint32_t events);
  void Close(uint64_t id);
  std::string Serialize(const HttpResponse& response, bool close, bool streamed) const;

  Limits limits_;
  Handlers handlers_;
  std::vector<int> laneThreads_;
  HttpHeaders defaultHeaders_;
  int listen_ = -1;
  int epoll_ = -1;
  int wake_ = -1;  // an eventfd: completions and Stop
  int port_ = 0;
  std::thread loop_;
  std::vector<std::unique_ptr<WorkQueue>> lanes_;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> open_{0};

  // The loop thread's own (and Stop's, once the loop has ended).
  std::map<uint64_t, std::unique_ptr<Connection>> connections_;
  uint64_t nextId_ = 1;
  bool acceptPaused_ = false;
  Clock::time_point acceptResumes_{};

  std::mutex completionsMutex_;
  std::vector<Completion> completions_;  // guarded by completionsMutex_
};

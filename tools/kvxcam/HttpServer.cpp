/*
 * Runs an epoll loop on one thread that takes each connection from reading to an answer and back
 * to reading, or to its close. Received bytes go from ReadFrom through Process into the
 * connection's reader; a parsed head goes to Admit, a whole request to Dispatch, and an answer
 * through Respond, TryWrite and AfterWrite. While a job runs on a lane, its connection is kBusy:
 * out of epoll, without a deadline and not closed by the loop, so the descriptor stays valid for
 * the lane's thread. Results come back through completions_ and the eventfd. Answering may destroy
 * the Connection, so callers return at once or look it up again by id.
 */
#include "tools/kvxcam/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Epoll events carry one of these two tags or a connection's id. nextId_ starts at 1 and only
// grows, so an id does not meet the listening tag.
constexpr uint64_t kListenTag = 0;
constexpr uint64_t kWakeTag = UINT64_MAX;
constexpr size_t kReadChunk = 16 * 1024;
// The longest the loop sleeps when no deadline is nearer.
constexpr int kMaxTimeoutMs = 1000;
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// Descriptors kept for the rest of the program (the camera, pipes, PipeWire, files).
constexpr rlim_t kDescriptorsKept = 128;

// The address without the port, so that connections from one host count together in MakeRoom.
// Another address family gives an empty string.
std::string PeerAddress(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof(text));
  } else if (address.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof(text));
  }
  return text;
}

// Writes as much of `size` bytes as the socket takes now, from `*written` on; false on an error
// other than a full buffer.
bool SendSome(int fd, const char* data, size_t size, size_t* written) {
  while (*written < size) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; otherwise SIGPIPE would by
    // default end the process.
    const ssize_t n = send(fd, data + *written, size - *written, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      *written += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // True here with *written below size means that the buffer is full: the caller waits for
      // room and calls again with the same counter.
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  return true;
}

}  // namespace

// One accepted socket and its place in the request cycle. The loop thread owns it; a job gets only
// copies of the id and the descriptor, never a pointer to this.
struct HttpServer::Connection {
  enum class State { kReading, kBusy, kWriting, kLingering };

  Connection(uint64_t id_, int fd_, std::string peer_, const HttpRequestReader::Limits& limits)
      : id(id_), fd(fd_), peer(std::move(peer_)), reader(limits) {}

  uint64_t id;  // also the order of arrival
  int fd;
  std::string peer;
  // kReading collects a request, kBusy waits for a job, kWriting sends output, kLingering drops
  // input after a refusal.
  State state = State::kReading;
  HttpRequestReader reader;
  // Stays true for the connection's later requests, though each of them still goes through
  // `admit`. It gives the longer idle time and spares the connection from the first rounds of
  // eviction.
  bool admitted = false;      // a request of this connection passed `admit`
  bool requestBegun = false;  // the head clock runs
  std::string pending;        // bytes after a complete request, for the next one
  std::string output;
  // How much of output has been sent; TryWrite resumes from here.
  size_t written = 0;
  bool closeAfterWrite = false;
  bool lingerAfterWrite = false;
  size_t discarded = 0;
  uint32_t watched = 0;  // the epoll events registered; 0: not registered
  // What it limits depends on the state: the wait for a first byte, the head, the body, the write
  // or the linger. It is not looked at in kBusy.
  Clock::time_point deadline;
};

// Lets a job's thread write to the non-blocking socket as if it blocked, giving up on Stop, a
// socket error or the time limit.
class HttpServer::StreamWriter : public HttpStreamWriter {
 public:
  StreamWriter(int fd, const HttpServer& server) : fd_(fd), server_(server) {}

  bool Write(const char* data, size_t size) override {
    size_t written = 0;
    // The limit covers this whole call, however many sends it takes; the next Write starts a new
    // one.
    const Clock::time_point until = Clock::now() + server_.limits_.writeTimeout;
    while (written < size) {
      if (server_.stopping_.load() || !SendSome(fd_, data, size, &written)) return false;
      if (written == size) break;
      if (Clock::now() >= until) return false;
      // The result of poll is not needed, since the next send shows the socket's state. The 100 ms
      // cap makes the loop look at stopping_ and the time limit again even when nothing happens on
      // the socket.
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 100);  // woken early by the peer or by Stop's shutdown
    }
    return true;
  }

 private:
  int fd_;
  const HttpServer& server_;
};

HttpServer::HttpServer(Limits limits, Handlers handlers, std::vector<int> laneThreads,
                       HttpHeaders defaultHeaders)
    : limits_(limits),
      handlers_(std::move(handlers)),
      laneThreads_(std::move(laneThreads)),
      defaultHeaders_(std::move(defaultHeaders)) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    // With a descriptor limit of 1024 the room is 1024 - 128 = 896, so a cap of 512 stands. With
    // 256, which is not above 2 * 128, half is taken: 128. Halving keeps a small limit from
    // leaving almost no room, or from wrapping below zero in the unsigned subtraction.
    const rlim_t room =
        files.rlim_cur > 2 * kDescriptorsKept ? files.rlim_cur - kDescriptorsKept : files.rlim_cur / 2;
    limits_.maxConnections = std::min<size_t>(limits_.maxConnections, static_cast<size_t>(room));
  }
}

HttpServer::~HttpServer() {
  // Must come first: the loop and the lanes use these descriptors until Stop has joined them.
  Stop();
  if (listen_ >= 0) close(listen_);
  if (epoll_ >= 0) close(epoll_);
  if (wake_ >= 0) close(wake_);
}

bool HttpServer::Bind(const std::string& address, int port, std::string* error) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof(*v4);
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof(*v6);
  } else {
    *error = "\"" + address + "\" is not an address";
    return false;
  }
  listen_ = socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int yes = 1;
  // SO_REUSEADDR only: SO_REUSEPORT would let another program bind the same port and take
  // every other connection.
  if (listen_ < 0 || setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes)) != 0 ||
      bind(listen_, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(listen_, 128) != 0 ||
      getsockname(listen_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    *error = std::strerror(errno);
    // The error text is taken before this close, which could change errno. Setting listen_ to -1
    // then makes Start do nothing and keeps the destructor from closing the descriptor twice.
    if (listen_ >= 0) close(listen_);
    listen_ = -1;
    return false;
  }
  // Read back through getsockname, so that port 0 ends up as the port the system picked.
  port_ = ntohs(storage.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event listening{EPOLLIN, {.u64 = kListenTag}};
  epoll_event waking{EPOLLIN, {.u64 = kWakeTag}};
  if (epoll_ < 0 || wake_ < 0 || epoll_ctl(epoll_, EPOLL_CTL_ADD, listen_, &listening) != 0 ||
      epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &waking) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  return true;
}

void HttpServer::Start() {
  // Does nothing without a bound socket or while the loop runs. It also does nothing after Stop,
  // because the loop sets listen_ to -1 as it ends.
  if (listen_ < 0 || loop_.joinable()) return;
  for (int threads : laneThreads_) lanes_.push_back(std::make_unique<WorkQueue>(threads));
  loop_ = std::thread([this] { Loop(); });
}

// The order matters. Joining the loop first leaves connections_ to this thread; shutting the
// sockets down makes streams fail their next write; only after the lanes have stopped are the
// descriptors closed, so that a job cannot write to a number already reused for something else.
void HttpServer::Stop() {
  if (!loop_.joinable()) return;
  stopping_.store(true);
  const uint64_t one = 1;
  (void)!write(wake_, &one, sizeof(one));
  loop_.join();
  // The loop closed every connection but those whose job runs; their streams end now.
  for (auto& [id, c] : connections_) shutdown(c->fd, SHUT_RDWR);
  for (auto& lane : lanes_) lane->Stop();
  for (auto& [id, c] : connections_) close(c->fd);
  connections_.clear();
  open_.store(0);
}

void HttpServer::Loop() {
  epoll_event events[64];
  while (!stopping_.load()) {
    const int n = epoll_wait(epoll_, events, 64, NextTimeoutMs());
    for (int i = 0; i < n && !stopping_.load(); ++i) {
      const uint64_t tag = events[i].data.u64;
      if (tag == kListenTag) {
        AcceptAll();
      } else if (tag == kWakeTag) {
        // The counter is cleared before the completions are taken. The other way round, a
        // completion added between the two steps would lose its wake-up and wait for the next one.
        // Several writes may merge into one event, which is enough because TakeCompletions takes
        // the whole list.
        uint64_t count = 0;
        (void)!read(wake_, &count, sizeof(count));
        TakeCompletions();
      } else {
        OnEvent(tag, events[i].events);
      }
    }
    ExpireDeadlines();
  }
  close(listen_);
  listen_ = -1;
  // Ids are gathered first because Close erases from the map being walked. Busy connections stay
  // for Stop, as their jobs still use the descriptors.
  std::vector<uint64_t> idle;
  for (const auto& [id, c] : connections_) {
    if (c->state != Connection::State::kBusy) idle.push_back(id);
  }
  for (uint64_t id : idle) Close(id);
}

int HttpServer::NextTimeoutMs() const {
  const Clock::time_point now = Clock::now();
  Clock::time_point next = now + Millis(kMaxTimeoutMs);
  if (acceptPaused_) next = std::min(next, acceptResumes_);
  for (const auto& [id, c] : connections_) {
    if (c->state != Connection::State::kBusy) next = std::min(next, c->deadline);
  }
  // Rounded up, so that 0.4 ms left sleeps 1 ms; rounding down would give 0 and spin until the
  // deadline came. A deadline already past gives 0, and the loop goes straight on to
  // ExpireDeadlines.
  return static_cast<int>(std::max<int64_t>(0, std::chrono::ceil<Millis>(next - now).count()));
}

void HttpServer::AcceptAll() {
  for (;;) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    const int fd =
        accept4(listen_, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // These concern one call or one lost connection, so the next one in the queue is tried.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: an unadmitted connection makes room, or accepting waits a moment.
        if (Evict(Oldest([](const Connection& c) { return !c.admitted; }))) continue;
        acceptPaused_ = true;
        acceptResumes_ = Clock::now() + kAcceptPause;
        // The listening socket is level-triggered: left registered with connections waiting, it
        // would wake the loop again and again. ExpireDeadlines registers it again after
        // kAcceptPause.
        epoll_ctl(epoll_, EPOLL_CTL_DEL, listen_, nullptr);
      }
      return;
    }
    const int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    std::string peer = PeerAddress(address);
    // Runs before the new connection is in the map, so the counts there do not include it.
    MakeRoom(peer);
    if (connections_.size() >= limits_.maxConnections) {
      close(fd);  // every connection is admitted and in use
      continue;
    }
    Add(fd, std::move(peer));
  }
}

HttpServer::Connection* HttpServer::Add(int fd, std::string peer) {
  const uint64_t id = nextId_++;
  auto connection = std::make_unique<Connection>(id, fd, std::move(peer), limits_.request);
  Connection* c = connection.get();
  c->deadline = Clock::now() + limits_.idleTimeout;
  connections_.emplace(id, std::move(connection));
  open_.store(connections_.size());
  Watch(*c, EPOLLIN);
  return c;
}

// The first match in order of arrival, or null. Busy connections are passed over because a job
// holds their descriptor.
HttpServer::Connection* HttpServer::Oldest(const std::function<bool(const Connection&)>& which) {
  // connections_ is ordered by id, which is the order of arrival.
  for (auto& [id, c] : connections_) {
    if (c->state != Connection::State::kBusy && which(*c)) return c.get();
  }
  return nullptr;
}

bool HttpServer::Evict(Connection* victim) {
  if (victim == nullptr) return false;
  Close(victim->id);
  return true;
}

// Makes room for one more connection from `peer`. With maxUnprovenPerPeer at 64, a peer that
// already has 64 unadmitted connections loses its oldest, and the new one brings it back to 64. If
// the total is still at the cap, the oldest unadmitted connection of any peer goes, then the
// oldest admitted one that is between requests. When none fits, AcceptAll closes the newcomer.
void HttpServer::MakeRoom(const std::string& peer) {
  size_t ofPeer = 0;
  for (const auto& [id, c] : connections_) ofPeer += !c->admitted && c->peer == peer;
  if (ofPeer >= limits_.maxUnprovenPerPeer) {
    Evict(Oldest([&peer](const Connection& c) { return !c.admitted && c.peer == peer; }));
  }
  if (connections_.size() < limits_.maxConnections) return;
  if (Evict(Oldest([](const Connection& c) { return !c.admitted; }))) return;
  Evict(Oldest([](const Connection& c) {
    return c.state == Connection::State::kReading && !c.reader.Started() && c.pending.empty();
  }));
}

// Keeps the epoll registration in step with c.watched, which decides between add, modify and
// delete; a direct epoll_ctl on the descriptor elsewhere would break that.
void HttpServer::Watch(Connection& c, uint32_t events) {
  if (c.watched == events) return;
  epoll_event e{events, {.u64 = c.id}};
  if (events == 0) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
  } else {
    epoll_ctl(epoll_, c.watched == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, c.fd, &e);
  }
  c.watched = events;
}

// The id comes by value because callers pass c.id, which is destroyed with the connection here.
// References to the connection are invalid afterwards.
void HttpServer::Close(uint64_t id) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  Connection& c = *found->second;
  Watch(c, 0);
  close(c.fd);
  connections_.erase(found);
  open_.store(connections_.size());
}

void HttpServer::OnEvent(uint64_t id, uint32_t events) {
  auto found = connections_.find(id);
  // An earlier event of the same batch, such as an accept that evicted, may have closed this
  // connection. Looking it up by id, not by descriptor, keeps a stale event from reaching a new
  // connection with the same number.
  if (found == connections_.end()) return;
  Connection& c = *found->second;
  if (c.state == Connection::State::kWriting) {
    if ((events & (EPOLLERR | EPOLLHUP)) != 0) return Close(id);
    return TryWrite(c);
  }
  if (c.state == Connection::State::kReading || c.state == Connection::State::kLingering) ReadFrom(c);
}

void HttpServer::ReadFrom(Connection& c) {
  char buffer[kReadChunk];
  const uint64_t id = c.id;
  for (;;) {
    const ssize_t n = recv(c.fd, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) return Close(id);  // the peer has gone (or half-closed with nothing pending)
    if (c.state == Connection::State::kLingering) {
      c.discarded += static_cast<size_t>(n);
      // The deadline is not moved by what arrives, so lingering ends at lingerBytes, at
      // lingerTimeout or when the peer closes, whichever is first.
      if (c.discarded > limits_.lingerBytes) return Close(id);
      continue;
    }
    Process(c, buffer, static_cast<size_t>(n));
    // Process may have closed the connection, or handed it to a job.
    auto found = connections_.find(id);
    // `c` may be gone, so the map is asked before it is used again. If the answer went out whole
    // on a kept connection, the state is kReading again and the loop reads on.
    if (found == connections_.end() || found->second->state != Connection::State::kReading) return;
  }
}

// Feeds the reader until it needs more bytes or the request is handed on. One read may hold a
// head, its body and the start of the next request: Feed stops at kHeadReady, Admit opens the
// body, and the next round continues from `used`.
void HttpServer::Process(Connection& c, const char* data, size_t size) {
  size_t used = 0;
  for (;;) {
    used += c.reader.Feed(data + used, size - used);
    if (!c.requestBegun && c.reader.Started()) {
      c.requestBegun = true;
      // Set once per request, at its first byte, so sending a byte now and then does not extend
      // the time for the head.
      c.deadline = Clock::now() + limits_.headTimeout;
    }
    switch (c.reader.step()) {
      case HttpRequestReader::Step::kHead:
      case HttpRequestReader::Step::kBody:
        return;  // everything was taken; more is to come
      case HttpRequestReader::Step::kHeadReady:
        if (!Admit(c)) return;
        continue;
      case HttpRequestReader::Step::kRefused:
        return Refuse(c, c.reader.refusalStatus(), c.reader.refusalReason());
      case HttpRequestReader::Step::kComplete: {
        // Must be stored before Dispatch: an immediate answer can reach AfterWrite within that
        // call, and it continues with the pending bytes.
        c.pending.append(data + used, size - used);
        HttpRequest request = std::move(c.reader.Request());
        c.reader.Reset();
        c.requestBegun = false;
        return Dispatch(c, std::move(request));
      }
    }
  }
}

// Asks the owner about the head and, if it passes, opens the body with its own time limit. On
// false an answer has been started and `c` may already be destroyed. An exception from `admit`
// counts as a refusal with 500.
bool HttpServer::Admit(Connection& c) {
  std::optional<HttpResponse> refusal;
  try {
    refusal = handlers_.admit(c.reader.Request());
  } catch (...) {
    refusal = handlers_.refuse(500, "the request could not be checked");
  }
  if (refusal) {
    Respond(c, std::move(*refusal), true, true);
    return false;
  }
  c.admitted = true;
  if (c.reader.Request().expectContinue) {
    const std::string go = "HTTP/1.1 100 Continue\r\n\r\n";
    size_t written = 0;
    (void)SendSome(c.fd, go.data(), go.size(),
                   &written);  // small; a client that misses it sends its body anyway
  }
  c.reader.ReadBody();
  c.deadline = Clock::now() + limits_.bodyTimeout;
  return true;
}

void HttpServer::Refuse(Connection& c, int status, const std::string& reason) {
  Respond(c, handlers_.refuse(status, reason), true, true);
}

void HttpServer::Dispatch(Connection& c, HttpRequest request) {
  std::variant<HttpResponse, Job> routed;
  try {
    routed = handlers_.route(request);
  } catch (...) {
    routed = handlers_.refuse(500, "the request could not be served");
  }
  if (HttpResponse* now = std::get_if<HttpResponse>(&routed)) {
    // Worked out before the response is moved away. Either side can end the connection: the
    // request by not asking to keep it, or the response by its close flag.
    const bool close = !request.keepAlive || now->close;
    return Respond(c, std::move(*now), close, false);
  }
  Job job = std::move(std::get<Job>(routed));
  if (job.lane >= lanes_.size()) return Refuse(c, 500, "the request has no lane to run on");
  c.state = Connection::State::kBusy;
  // Unwatched while the job runs, so further input waits in the socket and a hang-up does not keep
  // waking the loop.
  Watch(c, 0);
  const uint64_t id = c.id;
  const int fd = c.fd;
  // Shared, so that copying the closure does not copy the request and its body.
  auto shared = std::make_shared<HttpRequest>(std::move(request));
  lanes_[job.lane]->Post([this, id, fd, job, shared] { RunJob(id, fd, job, *shared); });
}

// Runs on a lane's thread and touches no Connection. Everything the loop needs goes into the
// Completion, which is queued before the wake-up is written.
void HttpServer::RunJob(uint64_t id, int fd, const Job& job, const HttpRequest& request) {
  HttpResponse response;
  try {
    response = job.run(request);
  } catch (...) {
    response = handlers_.refuse(500, "the request could not be served");
  }
  Completion done{id, std::nullopt, request.keepAlive && !response.close};
  if (response.stream) {
    Stream(fd, response);
  } else {
    done.response = std::move(response);
  }
  {
    std::lock_guard<std::mutex> lock(completionsMutex_);
    completions_.push_back(std::move(done));
  }
  const uint64_t one = 1;
  (void)!write(wake_, &one, sizeof(one));
}

void HttpServer::Stream(int fd, HttpResponse& response) {
  StreamWriter writer(fd, *this);
  // A stream's length is not known ahead, so no Content-Length is sent and the body ends where the
  // connection closes.
  const std::string head = Serialize(response, true, true);
  if (!writer.Write(head.data(), head.size())) return;
  while (!stopping_.load() && response.stream(writer)) {
  }
}

void HttpServer::TakeCompletions() {
  std::vector<Completion> done;
  {
    std::lock_guard<std::mutex> lock(completionsMutex_);
    // Swapping holds the lock only briefly, so lanes can add completions while these answers are
    // sent.
    done.swap(completions_);
  }
  for (Completion& completion : done) {
    auto found = connections_.find(completion.id);
    if (found == connections_.end()) continue;
    Connection& c = *found->second;
    if (!completion.response) {
      Close(completion.id);
      continue;
    }
    Respond(c, std::move(*completion.response), !completion.keepAlive, false);
  }
}

std::string HttpServer::Serialize(const HttpResponse& response, bool close, bool streamed) const {
  std::string out =
      "HTTP/1.1 " + std::to_string(response.status) + " " + HttpReason(response.status) + "\r\n";
  if (!response.contentType.empty()) out += "Content-Type: " + response.contentType + "\r\n";
  if (!streamed) out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
  for (const HttpHeaders* list : {&defaultHeaders_, &response.headers}) {
    for (const auto& [name, value] : *list) out += name + ": " + value + "\r\n";
  }
  out += "\r\n";
  if (!streamed) out += response.body;
  return out;
}

void HttpServer::Respond(Connection& c, HttpResponse response, bool close, bool linger) {
  c.output = Serialize(response, close, false);
  c.written = 0;
  c.closeAfterWrite = close;
  c.lingerAfterWrite = linger;
  c.state = Connection::State::kWriting;
  c.deadline = Clock::now() + limits_.writeTimeout;
  TryWrite(c);
}

// Sends what fits and waits for EPOLLOUT with the rest. If 30,000 of 40,000 bytes are taken,
// written is 30,000 and the next call sends from there. The deadline set in Respond covers the
// whole answer and is not extended by progress.
void HttpServer::TryWrite(Connection& c) {
  if (!SendSome(c.fd, c.output.data(), c.output.size(), &c.written)) return Close(c.id);
  if (c.written < c.output.size()) return Watch(c, EPOLLOUT);
  AfterWrite(c);
}

void HttpServer::AfterWrite(Connection& c) {
  c.output.clear();
  // Gives the memory back, as clear alone may keep a large answer's buffer for as long as the
  // connection idles.
  c.output.shrink_to_fit();
  if (c.closeAfterWrite && !c.lingerAfterWrite) return Close(c.id);
  if (c.closeAfterWrite) {
    // What the peer still sends is read and dropped for a moment: closing with unread bytes
    // would reset the connection and could lose the answer on its way.
    shutdown(c.fd, SHUT_WR);
    c.state = Connection::State::kLingering;
    c.deadline = Clock::now() + limits_.lingerTimeout;
    Watch(c, EPOLLIN);
    return;
  }
  c.state = Connection::State::kReading;
  c.deadline = Clock::now() + (c.admitted ? limits_.admittedIdleTimeout : limits_.idleTimeout);
  Watch(c, EPOLLIN);
  if (!c.pending.empty()) {
    // Moved to a local because Process may append a further pipelined request to c.pending, or
    // destroy `c`, while it reads these bytes.
    const std::string pending = std::move(c.pending);
    c.pending.clear();
    Process(c, pending.data(), pending.size());
  }
}

void HttpServer::ExpireDeadlines() {
  const Clock::time_point now = Clock::now();
  if (acceptPaused_ && now >= acceptResumes_) {
    acceptPaused_ = false;
    epoll_event listening{EPOLLIN, {.u64 = kListenTag}};
    epoll_ctl(epoll_, EPOLL_CTL_ADD, listen_, &listening);
  }
  // Gathered first, since refusing or closing can erase entries from the map.
  std::vector<uint64_t> late;
  for (const auto& [id, c] : connections_) {
    if (c->state != Connection::State::kBusy && c->deadline <= now) late.push_back(id);
  }
  for (uint64_t id : late) {
    Connection& c = *connections_.at(id);
    // Only a request that has begun gets a 408. A connection that idles, does not drain its answer
    // or lingers too long is closed without one.
    if (c.state == Connection::State::kReading && c.reader.Started()) {
      Refuse(c, 408, "the request came too slowly");  // closes after the answer
    } else {
      Close(id);
    }
  }
}

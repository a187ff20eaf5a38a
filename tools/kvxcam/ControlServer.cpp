/*
 * Runs the web server from bind to shutdown. Start binds on the caller's thread, so a failure can
 * be returned, and sets up access, routes and the pump before the listening thread starts, so no
 * handler meets a half-built server. Requests pass Admit before routing; the API routes then hand
 * their body to the session calls and Send writes the answer. Preview streams follow the pump by
 * frame number, while snapshots share one image under a mutex. Stop wakes the streams before it
 * joins the thread, since a waiting stream would hold it up.
 */
#include "tools/kvxcam/ControlServer.h"

#include <httplib.h>

#include <cerrno>
#include <cstring>

#include "tools/kvxcam/ControlApi.h"
#include "tools/kvxcam/ControlPage.h"
#include "tools/kvxcam/ImageCodecs.h"

namespace {

// Used both in the stream's Content-Type and, after two dashes, at the head of each part; the two
// must agree or the browser finds no frames.
constexpr const char* kBoundary = "kvxcamframe";

void Send(httplib::Response& response, const ApiReply& reply) {
  response.status = reply.status;
  response.set_content(reply.body, "application/json");
}

}  // namespace

// Both are kept by reference and must outlive this object. Nothing is bound until Start.
ControlServer::ControlServer(CameraSession& session, PreviewPump& pump) : session_(session), pump_(pump) {}

ControlServer::~ControlServer() { Stop(); }

bool ControlServer::Start(const std::string& address, int32_t port, std::string* error) {
  server_ = std::make_unique<httplib::Server>();
  // The server takes ownership of the pool. An open preview holds its thread until it ends, so
  // eight previews leave eight of the 16 threads.
  server_->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  server_->set_payload_max_length(kMaxBodyBytes);
  server_->set_read_timeout(5, 0);
  server_->set_write_timeout(5, 0);
  server_->set_keep_alive_timeout(5);
  // The library's default also sets SO_REUSEPORT, which would let a second kvxcam (or any
  // program of the user's) bind the same port and take every other connection.
  server_->set_socket_options([](socket_t socket) {
    // Lets a restarted program bind again while connections of the previous run are still in
    // TIME_WAIT.
    const int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  // Cleared so that a failure left by some earlier call is not reported as the reason for this
  // one.
  errno = 0;
  // The two calls answer differently, one with a port and one with a bool; both become the bound
  // port or -1. Port 8640 gives 8640 or -1, port 0 gives whichever port was picked.
  const int bound =
      port == 0 ? server_->bind_to_any_port(address) : (server_->bind_to_port(address, port) ? port : -1);
  if (bound <= 0) {
    *error = "the control page cannot listen on " + address + ":" + std::to_string(port) +
             (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string(" (is the port in use?)"));
    // With no server left, Stop and the destructor have nothing to do.
    server_.reset();
    return false;
  }
  port_ = bound;
  // Takes the bound port, not the requested one: after a request for port 0 the printed address
  // must name the real port.
  access_ = std::make_unique<ControlAccess>(address, port_, ControlAccess::NewToken());
  AddRoutes();
  pump_.Start();
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  return true;
}

void ControlServer::Stop() {
  if (!server_) return;
  // Set before the pump stops, so that a stream woken by the pump sees it and ends instead of
  // waiting for another frame.
  stopping_.store(true);
  pump_.Stop();  // every preview stream waiting for a frame ends now
  server_->stop();
  // The thread uses server_ until listening ends, so it must be joined before the server is
  // destroyed.
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

// Empty until a Start has succeeded.
std::string ControlServer::Url() const {
  return access_ ? access_->Origin() + "/?token=" + access_->token() : "";
}

// On false the response already holds the refusal. The Host is checked first, so a wrong name gets
// 403 whatever token comes with it.
bool ControlServer::Admit(const httplib::Request& request, httplib::Response& response) const {
  if (!access_->HostAllowed(request.get_header_value("Host"))) {
    Send(response, ErrorReply(403, "this server answers only to " + access_->Origin() + " or localhost"));
    return false;
  }
  if (!access_->Authorised(request.get_param_value("token"), request.get_header_value("Cookie"),
                           request.get_header_value("Authorization"))) {
    Send(response, ErrorReply(401,
                              "open the address kvxcam printed at start (it carries the token), or send "
                              "\"Authorization: Bearer TOKEN\""));
    return false;
  }
  return true;
}

void ControlServer::AddRoutes() {
  httplib::Server& s = *server_;
  s.set_default_headers({{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});
  // Handled ends the request with the refusal Admit wrote, so the routes below need no check of
  // their own.
  s.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    return Admit(request, response) ? httplib::Server::HandlerResponse::Unhandled
                                    : httplib::Server::HandlerResponse::Handled;
  });
  s.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
        // A body means one of our own handlers has already worded the error, such as the 401 from
        // Admit; only the library's bare errors are filled in below.
        if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        // The size in this text repeats kMaxBodyBytes and has to change with it.
        const char* what = response.status == 413   ? "the request's body is too large (16 KiB at most)"
                           : response.status == 404 ? "there is no such page or API call"
                                                    : "the request cannot be served";
        Send(response, ErrorReply(response.status, what));
        return httplib::Server::HandlerResponse::Handled;
      }));
  s.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
    Send(response, ErrorReply(500, "kvxcam failed to answer this request"));
  });

  s.Get("/", [this](const httplib::Request& q, httplib::Response& r) { ServePage(q, r); });
  s.Get("/control.css", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(kControlPage_css, "text/css; charset=utf-8");
  });
  s.Get("/control.js", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(kControlPage_js, "text/javascript; charset=utf-8");
  });
  s.Get("/preview.mjpg", [this](const httplib::Request&, httplib::Response& r) { ServePreview(r); });
  s.Get("/api/snapshot.png", [this](const httplib::Request&, httplib::Response& r) { ServeSnapshot(r); });
  s.Get("/api/status",
        [this](const httplib::Request&, httplib::Response& r) { Send(r, ApiStatus(session_)); });
  s.Get("/api/devices",
        [this](const httplib::Request&, httplib::Response& r) { Send(r, ApiDevices(session_)); });
  s.Post("/api/settings",
         [this](const httplib::Request& q, httplib::Response& r) { Send(r, ApiSettings(session_, q.body)); });
  s.Post("/api/source",
         [this](const httplib::Request& q, httplib::Response& r) { Send(r, ApiSource(session_, q.body)); });
  s.Post("/api/playback",
         [this](const httplib::Request& q, httplib::Response& r) { Send(r, ApiPlayback(session_, q.body)); });
}

void ControlServer::ServePage(const httplib::Request& request, httplib::Response& response) const {
  if (request.has_param("token")) {
    // From the printed address: the token moves into the cookie and out of the address bar
    // (and the browser's history).
    response.set_header("Set-Cookie", access_->SetCookie());
    // 303 makes the browser fetch "/" again with GET, now with the cookie and without the
    // parameter, which leads to the page below.
    response.set_redirect("/", 303);
    return;
  }
  // 'self' also rules out inline scripts and styles, so the page's code has to stay in /control.js
  // and /control.css.
  response.set_header("Content-Security-Policy",
                      "default-src 'self'; img-src 'self' blob:; frame-ancestors 'none'; form-action 'self'");
  response.set_content(kControlPage_html, "text/html; charset=utf-8");
}

void ControlServer::ServePreview(httplib::Response& response) {
  // Counting before testing keeps two simultaneous requests from both taking the last place. With
  // eight streams open the ninth reads 8, gives its count back and gets 503.
  if (streams_.fetch_add(1) >= kMaxPreviewStreams) {
    streams_.fetch_sub(1);
    Send(response, ErrorReply(503, "too many preview streams are open; close one"));
    return;
  }
  // The provider is stored as a copyable function, so the viewer and the last sent number are
  // shared pointers that live as long as it does.
  auto viewer = std::make_shared<PreviewPump::Viewer>(pump_);
  auto sent = std::make_shared<uint64_t>(0);
  // No length is given, so the library calls the provider until it returns false; the last
  // argument runs when the response is released and gives the stream's place back.
  response.set_content_provider(
      std::string("multipart/x-mixed-replace; boundary=") + kBoundary,
      [this, viewer, sent](size_t, httplib::DataSink& sink) {
        // Each call writes the newest frame once one newer than the last sent exists; after a
        // second without one the last is sent again, which keeps a still picture alive and
        // notices a viewer that has gone.
        if (stopping_.load()) return false;
        const std::optional<PreviewPump::Frame> frame = pump_.WaitFrame(*sent, std::chrono::seconds(1));
        if (!frame || stopping_.load()) return false;
        // No picture has been encoded yet: the stream stays open and waits again.
        if (!frame->jpeg) return true;
        std::string part =
            std::string("--") + kBoundary +
            "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(frame->jpeg->size()) +
            "\r\n\r\n";
        part += *frame->jpeg;
        part += "\r\n";
        if (!sink.write(part.data(), part.size())) return false;
        *sent = frame->number;
        return true;
      },
      [this](bool) { streams_.fetch_sub(1); });
}

void ControlServer::ServeSnapshot(httplib::Response& response) {
  std::string png;
  {
    // Held through the encoding too, because EncodePng reads the shared image's pixels; sending
    // uses the local png and needs no lock.
    std::lock_guard<std::mutex> lock(snapshotMutex_);
    int32_t width = 0;
    int32_t height = 0;
    session_.Effect().LastFrameSize(&width, &height);
    // Before the first frame the size is 0 x 0, and the snapshot is taken at 320x240.
    snapshot_.Resize(width > 0 ? width : 320, height > 0 ? height : 240);
    if (!snapshot_.TakeSnapshot() ||
        !EncodePng(snapshot_.pixels(), snapshot_.stride(), snapshot_.width(), snapshot_.height(), &png)) {
      Send(response, ErrorReply(503, "no picture could be taken from the camera"));
      return;
    }
  }
  response.set_header("Content-Disposition", "attachment; filename=\"kvxcam-snapshot.png\"");
  response.set_content(png, "image/png");
}

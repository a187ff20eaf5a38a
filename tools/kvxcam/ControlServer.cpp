#include "tools/kvxcam/ControlServer.h"

#include "tools/kvxcam/ControlApi.h"
#include "tools/kvxcam/ControlPage.h"
#include "tools/kvxcam/ImageCodecs.h"

namespace {

constexpr const char* kBoundary = "kvxcamframe";
constexpr int kQuickThreads = 2;
constexpr int kCallThreads = 2;

HttpResponse Json(const ApiReply& reply) {
  return HttpResponse::Text(reply.status, "application/json", reply.body);
}

HttpResponse Error(int status, const std::string& message) { return Json(ErrorReply(status, message)); }

// The paths this server knows, with the method each takes.
struct KnownPath {
  const char* path;
  const char* method;
};
constexpr KnownPath kPaths[] = {
    {"/", "GET"},
    {"/control.css", "GET"},
    {"/control.js", "GET"},
    {"/favicon.ico", "GET"},
    {"/favicon.svg", "GET"},
    {"/preview.mjpg", "GET"},
    {"/api/snapshot.png", "GET"},
    {"/api/status", "GET"},
    {"/api/devices", "GET"},
    {"/api/settings", "POST"},
    {"/api/source", "POST"},
    {"/api/playback", "POST"},
};

// Releases a preview stream's place when the stream (or its job, never run) goes.
struct StreamSlot {
  explicit StreamSlot(std::atomic<int>& count) : count_(count) {}
  ~StreamSlot() { count_.fetch_sub(1); }
  StreamSlot(const StreamSlot&) = delete;
  StreamSlot& operator=(const StreamSlot&) = delete;

 private:
  std::atomic<int>& count_;
};

}  // namespace

// Both are kept by reference and must outlive this object. Nothing is bound until Start.
ControlServer::ControlServer(CameraSession& session, PreviewPump& pump) : session_(session), pump_(pump) {}

ControlServer::~ControlServer() { Stop(); }

bool ControlServer::Start(const std::string& address, int32_t port, std::string* error) {
  HttpServer::Limits limits;
  limits.request.maxBodyBytes = kMaxBodyBytes;
  HttpServer::Handlers handlers;
  handlers.admit = [this](const HttpRequest& request) { return Admit(request); };
  handlers.route = [this](HttpRequest& request) { return RouteRequest(request); };
  handlers.refuse = [](int status, const std::string& reason) { return Error(status, reason); };
  server_ = std::make_unique<HttpServer>(
      limits, std::move(handlers), std::vector<int>{kQuickThreads, kCallThreads, kMaxPreviewStreams},
      HttpHeaders{{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});
  std::string why;
  if (!server_->Bind(address, port, &why)) {
    *error = "the control page cannot listen on " + address + ":" + std::to_string(port) + ": " + why;
    server_.reset();
    return false;
  }
  port_ = server_->port();
  access_ = std::make_unique<ControlAccess>(address, port_, ControlAccess::NewToken());
  pump_.Start();
  server_->Start();
  return true;
}

void ControlServer::Stop() {
  if (!server_) return;
  stopping_.store(true);
  pump_.Stop();  // every preview stream waiting for a frame ends now
  server_->Stop();
  server_.reset();
}

// Empty until a Start has succeeded.
std::string ControlServer::Url() const {
  return access_ ? access_->Origin() + "/?token=" + access_->token() : "";
}

std::optional<HttpResponse> ControlServer::Admit(const HttpRequest& request) const {
  const std::optional<AccessRefusal> refusal = access_->Check(request);
  if (!refusal) return std::nullopt;
  return Error(refusal->status, refusal->reason);
}

ControlServer::Route ControlServer::RouteRequest(HttpRequest& request) {
  const std::string& path = request.path;
  const KnownPath* known = nullptr;
  for (const KnownPath& p : kPaths) known = path == p.path ? &p : known;
  if (known == nullptr) return Error(404, "there is no such page or API call");
  if (request.method != known->method) {
    HttpResponse refused = Error(405, path + " takes " + known->method + " only");
    refused.headers.emplace_back("Allow", known->method);
    return refused;
  }
  auto job = [](Lane lane, std::function<HttpResponse(const HttpRequest&)> run) {
    return HttpServer::Job{lane, std::move(run)};
  };
  if (path == "/") return ServePage(request);
  if (path == "/control.css") return HttpResponse::Text(200, "text/css; charset=utf-8", kControlPage_css);
  if (path == "/control.js")
    return HttpResponse::Text(200, "text/javascript; charset=utf-8", kControlPage_js);
  if (path == "/favicon.ico" || path == "/favicon.svg")
    return HttpResponse::Text(200, "image/svg+xml", kControlPage_icon);
  if (path == "/preview.mjpg") return ServePreview();
  if (path == "/api/snapshot.png")
    return job(kQuickLane, [this](const HttpRequest&) { return ServeSnapshot(); });
  if (path == "/api/status")
    return job(kQuickLane, [this](const HttpRequest&) { return Json(ApiStatus(session_)); });
  if (path == "/api/devices")
    return job(kCallLane, [this](const HttpRequest&) { return Json(ApiDevices(session_)); });
  if (path == "/api/settings")
    return job(kCallLane, [this](const HttpRequest& q) { return Json(ApiSettings(session_, q.body)); });
  if (path == "/api/source")
    return job(kCallLane, [this](const HttpRequest& q) { return Json(ApiSource(session_, q.body)); });
  return job(kCallLane, [this](const HttpRequest& q) { return Json(ApiPlayback(session_, q.body)); });
}

HttpResponse ControlServer::ServePage(const HttpRequest& request) const {
  if (request.HasQueryParam("token")) {
    // From the printed address: the token moves into the cookie and out of the address bar
    // (and the browser's history).
    HttpResponse redirect = HttpResponse::Text(303, "", "");
    redirect.headers = {{"Set-Cookie", access_->SetCookie()}, {"Location", "/"}};
    return redirect;
  }
  HttpResponse page = HttpResponse::Text(200, "text/html; charset=utf-8", kControlPage_html);
  page.headers.emplace_back(
      "Content-Security-Policy",
      "default-src 'self'; img-src 'self' blob:; frame-ancestors 'none'; form-action 'self'");
  return page;
}

ControlServer::Route ControlServer::ServePreview() {
  if (streams_.fetch_add(1) >= kMaxPreviewStreams) {
    streams_.fetch_sub(1);
    return Error(503, "every preview slot (" + std::to_string(kMaxPreviewStreams) +
                          ") is in use: close another page or tab that shows the preview");
  }
  auto slot = std::make_shared<StreamSlot>(streams_);
  return HttpServer::Job{
      kStreamLane, [this, slot](const HttpRequest&) {
        HttpResponse response;
        response.contentType = std::string("multipart/x-mixed-replace; boundary=") + kBoundary;
        auto viewer = std::make_shared<PreviewPump::Viewer>(pump_);
        auto sent = std::make_shared<uint64_t>(0);
        response.stream = [this, slot, viewer, sent](HttpStreamWriter& writer) {
          // The newest frame once one newer than the last sent exists; after a
          // second without one the last is sent again, which keeps a still
          // picture alive and notices a viewer that has gone.
          const std::optional<PreviewPump::Frame> frame = pump_.WaitFrame(*sent, std::chrono::seconds(1));
          if (!frame || stopping_.load()) return false;
          if (!frame->jpeg) return true;
          const std::string head =
              std::string("--") + kBoundary +
              "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(frame->jpeg->size()) +
              "\r\n\r\n";
          if (!writer.Write(head.data(), head.size()) ||
              !writer.Write(frame->jpeg->data(), frame->jpeg->size()) || !writer.Write("\r\n", 2)) {
            return false;
          }
          *sent = frame->number;
          return true;
        };
        return response;
      }};
}

HttpResponse ControlServer::ServeSnapshot() {
  std::string png;
  {
    std::lock_guard<std::mutex> lock(snapshotMutex_);
    int32_t width = 0;
    int32_t height = 0;
    session_.Effect().LastFrameSize(&width, &height);
    snapshot_.Resize(width > 0 ? width : 320, height > 0 ? height : 240);
    if (!snapshot_.TakeSnapshot() ||
        !EncodePng(snapshot_.pixels(), snapshot_.stride(), snapshot_.width(), snapshot_.height(), &png)) {
      return Error(503, "no picture could be taken from the camera");
    }
  }
  HttpResponse response = HttpResponse::Text(200, "image/png", std::move(png));
  response.headers.emplace_back("Content-Disposition", "attachment; filename=\"kvxcam-snapshot.png\"");
  return response;
}

// The control page's web server (HttpServer): the page, the JSON API (ControlApi), the live
// preview as an MJPEG stream (PreviewPump) and snapshots as PNG. It listens on one address
// (127.0.0.1 unless told otherwise) and lets in only requests that name it in their Host header,
// carry its token and come from the page itself (ControlAccess), judged by their head before a
// byte of their body is read. Answers come from three lanes of threads: quick ones (the status,
// a snapshot), calls that change the engine (which may take seconds: opening a device), and at
// most kMaxPreviewStreams preview streams, so the status always answers.
// Threads: Start and Stop on the main thread; the handlers on the server's loop and lanes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "tools/kvxcam/CameraSession.h"
#include "tools/kvxcam/ControlAccess.h"
#include "tools/kvxcam/HostImage.h"
#include "tools/kvxcam/HttpServer.h"
#include "tools/kvxcam/PreviewPump.h"

class ControlServer {
 public:
  static constexpr size_t kMaxBodyBytes = 16 * 1024;
  static constexpr int kMaxPreviewStreams = 8;

  ControlServer(CameraSession& session, PreviewPump& pump);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Binds `address`:`port` (0: any free port) and serves from then on; false with the reason.
  bool Start(const std::string& address, int32_t port, std::string* error);
  // Ends the preview streams, then the server; waits for the handlers to finish.
  void Stop();

  // "http://127.0.0.1:8640/?token=...": what a person opens.
  std::string Url() const;
  int32_t port() const { return port_; }

 private:
  enum Lane : size_t { kQuickLane, kCallLane, kStreamLane };
  using Route = std::variant<HttpResponse, HttpServer::Job>;

  std::optional<HttpResponse> Admit(const HttpRequest& request) const;
  Route RouteRequest(HttpRequest& request);
  HttpResponse ServePage(const HttpRequest& request) const;
  Route ServePreview();
  HttpResponse ServeSnapshot();

  CameraSession& session_;
  PreviewPump& pump_;
  std::unique_ptr<HttpServer> server_;
  std::unique_ptr<ControlAccess> access_;
  int32_t port_ = 0;
  std::atomic<int> streams_{0};
  std::atomic<bool> stopping_{false};
  std::mutex snapshotMutex_;  // guards snapshot_
  HostImage snapshot_;
};

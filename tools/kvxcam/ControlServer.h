// The control page's web server (cpp-httplib): the page, the JSON API (ControlApi), the live
// preview as an MJPEG stream (PreviewPump) and snapshots as PNG. It listens on one address
// (127.0.0.1 unless told otherwise) and lets in only requests that name it in their Host header
// and carry its token (ControlAccess). Bodies are bounded; a bounded pool of threads serves
// the requests, and at most kMaxPreviewStreams of them carry a preview stream at a time, so
// the API always has threads left.
// Threads: Start and Stop on the main thread; the handlers on the server's pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/kvxcam/CameraSession.h"
#include "tools/kvxcam/ControlAccess.h"
#include "tools/kvxcam/HostImage.h"
#include "tools/kvxcam/PreviewPump.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

class ControlServer {
 public:
  static constexpr size_t kMaxBodyBytes = 16 * 1024;
  static constexpr int kThreads = 16;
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
  void AddRoutes();
  bool Admit(const httplib::Request& request, httplib::Response& response) const;
  void ServePage(const httplib::Request& request, httplib::Response& response) const;
  void ServePreview(httplib::Response& response);
  void ServeSnapshot(httplib::Response& response);

  CameraSession& session_;
  PreviewPump& pump_;
  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<ControlAccess> access_;
  std::thread thread_;
  int32_t port_ = 0;
  std::atomic<int> streams_{0};
  std::atomic<bool> stopping_{false};
  std::mutex snapshotMutex_;  // guards snapshot_
  HostImage snapshot_;
};

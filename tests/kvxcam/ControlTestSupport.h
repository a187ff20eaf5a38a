// What the control page tests share: a picture whose quarters are red, green, blue and white
// (so a zoom or an effect shows in a few pixels), PNG decoding, and a reader of the virtual
// camera as any program opening it.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/PictureFixtures.h"

struct Rgb {
  int r, g, b;
};

// 320 x 240: red top left, green top right, blue bottom left, white bottom right.
void WriteQuarters(const std::string& path);
// A PNG of one colour, 200, 0, 200 (the background picture of the tests).
void WriteMagenta(const std::string& path);

struct DecodedPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  Rgb At(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return Rgb{p[0], p[1], p[2]};
  }
  // True when R, G and B each lie within `slack` of the colour's.
  bool Near(int x, int y, Rgb colour, int slack = 40) const;
};

bool DecodePng(const std::string& bytes, DecodedPicture* picture);

// The JSON API of a kvxcam on this machine, with its token.
class ApiClient {
 public:
  ApiClient(int port, const std::string& token);
  nlohmann::json Status();  // {"framesMade": 0} when there is no answer
  httplib::Result Post(const std::string& path, const std::string& body);
  // Waits up to `ms` for the status to pass `check`.
  bool WaitStatus(const std::function<bool(const nlohmann::json&)>& check, int ms);
  DecodedPicture Snapshot();
  httplib::Client& http() { return client_; }
  const httplib::Headers& bearer() const { return bearer_; }

 private:
  httplib::Client client_;
  httplib::Headers bearer_;
};

// How long a test waits for something a server must do (answer, close): bounded and generous.
inline constexpr int kPeerWaitMs = 10000;

// A peer of an HTTP server on a bare loopback socket: it sends what it is told, byte for byte,
// and reads what comes back.
class LoopbackPeer {
 public:
  explicit LoopbackPeer(int port);
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  bool connected() const { return connected_; }
  bool Send(const std::string& data);
  // The next response with a Content-Length body as "STATUS body"; "" when none came whole
  // within `ms`.
  std::string Response(int ms = kPeerWaitMs);
  const std::string& lastHead() const { return lastHead_; }
  // True once the server has closed the connection within `ms`; what came before is kept.
  bool ClosedByServer(int ms = kPeerWaitMs);
  const std::string& received() const { return buffer_; }

 private:
  bool ReadMore(int ms);

  int fd_;
  bool connected_ = false;
  std::string buffer_;
  std::string lastHead_;
};

// kvxcam's resident memory (VmRSS) in KiB; 0 when it cannot be read.
int64_t ResidentKiB(int pid);

class PellucamClient;

// Reads the virtual camera (in the namespace given) as one of its clients at 320 x 240.
class CameraReader {
 public:
  explicit CameraReader(const std::string& ns);
  ~CameraReader();
  bool Open(int ms);
  // The newest frame, upright, as RGB; waits up to `ms` for one newer than the last read.
  bool Next(DecodedPicture* picture, int ms);

 private:
  std::unique_ptr<PellucamClient> client_;
  std::vector<uint8_t> frame_;
  uint64_t last_ = 0;
};

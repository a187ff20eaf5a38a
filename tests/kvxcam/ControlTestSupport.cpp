/*
 * Lets tests observe kvxcam from three sides: its JSON API over HTTP, the virtual camera as a
 * client reads it, and a bare socket for raw requests and closed connections. PNG snapshots and
 * camera frames both end up as packed, upright RGB in a DecodedPicture, so the same pixel checks
 * serve both. A CameraReader must be opened before its first Next, as Open makes the client and
 * sizes the frame buffer.
 */
#include "tests/kvxcam/ControlTestSupport.h"

#include <netinet/in.h>
#include <png.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "components/pellucam/PellucamClient.h"

void WriteQuarters(const std::string& path) {
  WriteFile(path, EncodePng(
                      320, 240,
                      [](int x, int y) -> Rgba {
                        if (y < 120) return x < 160 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255};
                        return x < 160 ? Rgba{0, 0, 255, 255} : Rgba{255, 255, 255, 255};
                      },
                      false));
}

void WriteMagenta(const std::string& path) {
  WriteFile(path, EncodePng(
                      64, 48,
                      [](int, int) {
                        return Rgba{200, 0, 200, 255};
                      },
                      false));
}

bool DecodedPicture::Near(int x, int y, Rgb c, int slack) const {
  const Rgb p = At(x, y);
  return std::abs(p.r - c.r) <= slack && std::abs(p.g - c.g) <= slack && std::abs(p.b - c.b) <= slack;
}

bool DecodePng(const std::string& bytes, DecodedPicture* picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  // The format is set between the two libpng calls because PNG_IMAGE_SIZE depends on it: three
  // bytes a pixel here. The row stride of 0 below means packed rows, the layout DecodedPicture::At
  // indexes.
  image.format = PNG_FORMAT_RGB;
  picture->width = static_cast<int>(image.width);
  picture->height = static_cast<int>(image.height);
  picture->rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, picture->rgb.data(), 0, nullptr) != 0;
}

ApiClient::ApiClient(int port, const std::string& token)
    : client_("127.0.0.1", port), bearer_{{"Authorization", "Bearer " + token}} {
  client_.set_read_timeout(10, 0);
}

nlohmann::json ApiClient::Status() {
  auto r = client_.Get("/api/status", bearer_);
  if (!r || r->status != 200) return nlohmann::json{{"framesMade", 0}};
  return nlohmann::json::parse(r->body);
}

httplib::Result ApiClient::Post(const std::string& path, const std::string& body) {
  return client_.Post(path.c_str(), bearer_, body, "application/json");
}

bool ApiClient::WaitStatus(const std::function<bool(const nlohmann::json&)>& check, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    // Without a 200 answer `check` gets the {"framesMade": 0} object, so it must cope with other
    // keys being absent.
    if (check(Status())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

DecodedPicture ApiClient::Snapshot() {
  DecodedPicture picture;
  auto r = client_.Get("/api/snapshot.png", bearer_);
  if (r && r->status == 200) DecodePng(r->body, &picture);
  return picture;
}

// Changes the environment of the whole test process, replacing an earlier value, and so has to
// come before Open.
CameraReader::CameraReader(const std::string& ns) { setenv("PELLUCAM_NAMESPACE", ns.c_str(), 1); }

// Defined here because the header only declares PellucamClient, and unique_ptr needs the complete
// type to delete it.
CameraReader::~CameraReader() = default;

bool CameraReader::Open(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!client_ && std::chrono::steady_clock::now() < until) {
    client_ = PellucamClient::Open();
    if (!client_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!client_ || client_->RequestSize(320, 240) < 0) return false;
  frame_.resize(PellucamClient::MaxFrameBytes());
  return true;
}

bool CameraReader::Next(DecodedPicture* picture, int ms) {
  if (!client_) return false;
  // The wait's result is not looked at: after a timeout ReadFrame may hand back the frame already
  // seen, and its own result decides success. On failure `picture` stays as it was.
  client_->WaitFrame(last_, static_cast<uint32_t>(ms));
  PellucamFrameInfo info{};
  if (client_->ReadFrame(frame_.data(), frame_.size(), &info) != S_OK) return false;
  last_ = info.frameNumber;
  picture->width = info.width;
  picture->height = info.height;
  picture->rgb.resize(static_cast<size_t>(info.width) * info.height * 3);
  for (int y = 0; y < info.height; ++y) {
    // With bottomUp and a height of 240, output row 0 comes from stored row 239. Rows start
    // `stride` bytes apart, and their pixels are four bytes with blue first, so bytes 0, 0, 255
    // become RGB 255, 0, 0.
    const int stored = info.bottomUp ? info.height - 1 - y : y;
    const uint8_t* row = frame_.data() + static_cast<size_t>(stored) * info.stride;
    for (int x = 0; x < info.width; ++x) {
      uint8_t* out = &picture->rgb[(static_cast<size_t>(y) * info.width + x) * 3];
      out[0] = row[x * 4 + 2];
      out[1] = row[x * 4 + 1];
      out[2] = row[x * 4 + 0];
    }
  }
  return true;
}

LoopbackPeer::LoopbackPeer(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

LoopbackPeer::~LoopbackPeer() { close(fd_); }

bool LoopbackPeer::Send(const std::string& data) {
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
  // would end the test program. A partial send counts as failure.
  return send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
}

bool LoopbackPeer::ReadMore(int ms) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, ms) != 1) return false;
  char chunk[4096];
  const ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

std::string LoopbackPeer::Response(int ms) {
  while (buffer_.find("\r\n\r\n") == std::string::npos) {
    if (!ReadMore(ms)) return "";
  }
  const size_t end = buffer_.find("\r\n\r\n") + 4;
  const std::string head = buffer_.substr(0, end);
  size_t length = 0;
  const size_t at = head.find("Content-Length: ");
  if (at != std::string::npos) length = std::stoul(head.substr(at + 16));
  while (buffer_.size() < end + length) {
    if (!ReadMore(ms)) return "";
  }
  // In "HTTP/1.1 200 OK" the code starts at index 9, giving "200". The erase below removes just
  // this response, so bytes of a following one stay for the next call.
  const std::string status = head.size() > 12 ? head.substr(9, 3) : head;
  const std::string body = buffer_.substr(end, length);
  lastHead_ = head;
  buffer_.erase(0, end + length);
  return status + " " + body;
}

bool LoopbackPeer::ClosedByServer(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 50) != 1) continue;
    char chunk[4096];
    const ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
    // Zero from recv is an orderly close and a negative value an error such as a reset; both count
    // as closed. Arriving data does not, so the loop reads on.
    if (n <= 0) return true;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
  return false;
}

int64_t ResidentKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // Skips the six characters of "VmRSS:"; atoll passes over the blanks and stops at the unit, so
    // "VmRSS:  5120 kB" gives 5120.
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  return 0;
}

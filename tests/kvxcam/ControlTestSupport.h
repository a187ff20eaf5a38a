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

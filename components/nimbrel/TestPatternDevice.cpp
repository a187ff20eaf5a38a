#include "components/nimbrel/TestPatternDevice.h"

#include <cstdlib>
#include <cstring>

#include "components/nimbrel/FrameRateChoice.h"

namespace {

constexpr int32_t kBarStep = 4;  // pixels the bars move per frame

// B, G, R of the eight bars, left to right.
constexpr uint8_t kBars[8][3] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                                 {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0}};

// Digits 0-9 on a 3 x 5 grid, one row of three bits per entry (bit 2 the left column).
constexpr uint8_t kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                    {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

// Fills a box given in picture coordinates with one grey value, clipped to the picture, so a
// counter wider than a small frame is cut off and writes nothing outside the buffer.
void FillBox(uint8_t* out, int32_t w, int32_t h, int32_t left, int32_t top, int32_t bw, int32_t bh,
             uint8_t value) {
  for (int32_t y = top; y < top + bh && y < h; ++y) {
    if (y < 0) continue;
    // With h = 240, picture row 0 is the last stored row, 239.
    uint8_t* row = out + static_cast<size_t>(h - 1 - y) * w * 3;  // picture row y, stored bottom-up
    const int32_t x0 = left < 0 ? 0 : left;
    const int32_t x1 = left + bw > w ? w : left + bw;
    if (x1 > x0) std::memset(row + static_cast<size_t>(x0) * 3, value, static_cast<size_t>(x1 - x0) * 3);
  }
}

}  // namespace

void RenderTestPattern(uint32_t n, int32_t w, int32_t h, uint8_t* out) {
  if (w <= 0 || h <= 0 || out == nullptr) return;
  const size_t stride = static_cast<size_t>(w) * 3;
  // One row of bars, then the same row everywhere.
  const int32_t shift =
      static_cast<int32_t>((static_cast<uint64_t>(n) * kBarStep) % static_cast<uint32_t>(w));
  uint8_t* first = out;
  for (int32_t x = 0; x < w; ++x) {
    // At w = 320 and n = 100 the shift is 400 % 320 = 80, so x = 0 falls in bar 80 * 8 / 320 = 2,
    // cyan. The modulo wraps the bars round, and the index stays within 0 to 7.
    const int32_t bar = static_cast<int32_t>((static_cast<int64_t>((x + shift) % w) * 8) / w);
    std::memcpy(first + static_cast<size_t>(x) * 3, kBars[bar], 3);
  }
  for (int32_t y = 1; y < h; ++y) std::memcpy(out + y * stride, first, stride);

  // The counter: decimal digits on a black plate.
  char text[16];
  int digits = 0;
  uint32_t v = n;
  // The loop runs at least once so that frame 0 shows a "0". Digits come out lowest first, and the
  // drawing loop reads them backwards.
  do {
    text[digits++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  // Glyph cells grow with the picture but never go below 2 pixels: 4 at height 240, 12 at height
  // 720.
  const int32_t scale = h / 60 > 2 ? h / 60 : 2;
  const int32_t margin = scale * 2;
  // Each digit takes three cells and a gap, and the last gap is taken off. Two digits at scale 4
  // need a plate of 16 + 32 - 4 = 44 by 36 pixels.
  FillBox(out, w, h, 0, 0, margin * 2 + digits * 4 * scale - scale, margin * 2 + 5 * scale, 0);
  for (int i = 0; i < digits; ++i) {
    const uint8_t* glyph = kDigits[text[digits - 1 - i] - '0'];
    const int32_t left = margin + i * 4 * scale;
    for (int32_t gy = 0; gy < 5; ++gy) {
      for (int32_t gx = 0; gx < 3; ++gx) {
        if ((glyph[gy] >> (2 - gx)) & 1) {
          FillBox(out, w, h, left + gx * scale, margin + gy * scale, scale, scale, 255);
        }
      }
    }
  }
}

TestPatternDevice::TestPatternDevice() {
  // One rate, the one it delivers at: a host that chooses among several (the library takes
  // the one nearest 15) would run it at another than the user meant.
  const std::vector<FrameInterval> intervals = {IntervalOfRate(ChosenFrameRate().value_or(kTestPatternRate))};
  for (const auto& size :
       {NimbrelFrameSize{320, 240}, NimbrelFrameSize{640, 480}, NimbrelFrameSize{1280, 720}}) {
    modes_.push_back(DeviceMode{kTestPatternFourcc, size.width, size.height, intervals});
  }
}

bool TestPatternDevice::Enabled() {
  const char* value = std::getenv("NIMBREL_TEST_PATTERN");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

HRESULT TestPatternDevice::Open() {
  if (!Enabled()) return kNimbrelErrorNoDevice;
  opened_ = true;
  return S_OK;
}

HRESULT TestPatternDevice::Configure(const DeviceMode& mode, FrameInterval interval) {
  if (!opened_) return E_FAIL;
  bool known = false;
  // Only the size has to match a listed mode; the interval is not looked up, just checked for zero
  // parts.
  for (const DeviceMode& m : modes_) known = known || (m.width == mode.width && m.height == mode.height);
  if (!known || interval.numerator == 0 || interval.denominator == 0) return kNimbrelErrorFormatRefused;
  width_ = mode.width;
  height_ = mode.height;
  rate_ = interval.Rate();
  configured_ = true;
  return S_OK;
}

void TestPatternDevice::Unconfigure() {
  StopStreaming();
  configured_ = false;
}

HRESULT TestPatternDevice::Start() {
  if (!configured_) return E_FAIL;
  // Starting again while already streaming keeps the count; only a real start goes back to frame
  // 0.
  if (!streaming_) frameNumber_ = 0;
  streaming_ = true;
  return S_OK;
}

void TestPatternDevice::StopStreaming() { streaming_ = false; }

void TestPatternDevice::Close() {
  Unconfigure();
  opened_ = false;
}

HRESULT TestPatternDevice::ReadFrame(VideoFormatRecord* record, uint8_t* pixels, uint32_t* byteCount) {
  if (!streaming_) return E_FAIL;
  const uint32_t needed = static_cast<uint32_t>(width_) * static_cast<uint32_t>(height_) * 3u;
  DescribeBgrFrame(record, width_, height_, rate_, 0, 0);
  const uint32_t capacity = *byteCount;
  *byteCount = needed;
  // The caller learns the needed size even on this failure. The frame number has not moved yet, so
  // a retry with a larger buffer gets the same frame.
  if (pixels == nullptr || capacity < needed) return E_OUTOFMEMORY;
  RenderTestPattern(frameNumber_++, width_, height_, pixels);
  return S_OK;
}

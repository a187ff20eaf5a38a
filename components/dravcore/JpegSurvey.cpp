// What a JPEG will cost to decode, read from its segments before any pixel is decoded: its
// frame (size, components and their sampling), how many scans follow and how many blocks each
// scan passes over, and the Adobe segment that tells how four-channel pictures are stored.
#include <algorithm>
#include <cstring>

#include "components/dravcore/PictureDecoder.h"

namespace {

// `blocks` is the number of 8 x 8 blocks that one full pass over this component covers.
struct FrameComponent {
  uint8_t id = 0;
  uint64_t blocks = 0;
};

// The range holds three markers that start no frame: 0xC4 defines Huffman tables, 0xC8 is reserved
// and 0xCC sets arithmetic conditioning.
bool IsFrameMarker(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }
bool IsProgressiveFrame(uint8_t m) { return m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE; }

uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

class Survey {
 public:
  explicit Survey(JpegSurvey& out) : out_(out) {}

  // False ends the walk early, but WalkJpegSegments still returns true then, so a failure is
  // carried by `broken` alone.
  bool Segment(uint8_t marker, const uint8_t* body, size_t bytes) {
    if (IsFrameMarker(marker)) return Frame(marker, body, bytes);
    if (marker == 0xDA) return Scan(body, bytes);
    if (marker == 0xEE && bytes >= 12 && std::memcmp(body, "Adobe", 5) == 0) {
      out_.adobe = true;
      out_.adobeTransform = body[11];
    }
    return true;
  }

 private:
  bool Frame(uint8_t marker, const uint8_t* b, size_t bytes) {
    // `components` stays 0 until a frame has been accepted, so it also marks whether one was seen.
    if (out_.components != 0 || bytes < 6) return Broken();  // one frame only
    out_.progressive = IsProgressiveFrame(marker);
    out_.height = (b[1] << 8) | b[2];
    out_.width = (b[3] << 8) | b[4];
    const int n = b[5];
    if (n < 1 || n > 4 || bytes < 6 + 3 * static_cast<size_t>(n)) return Broken();
    int hMax = 1, vMax = 1;
    for (int i = 0; i < n; ++i) {
      hMax = std::max(hMax, b[7 + 3 * i] >> 4);
      vMax = std::max(vMax, b[7 + 3 * i] & 15);
    }
    for (int i = 0; i < n; ++i) {
      const int h = b[7 + 3 * i] >> 4, v = b[7 + 3 * i] & 15;
      if (h < 1 || v < 1) return Broken();
      // Rounded up twice: to the component's own samples, then to whole blocks. At width 17 with
      // hMax 2, a component with h 1 has 9 samples and 2 columns; one with h 2 has 17 and 3.
      const uint64_t columns = CeilDiv(CeilDiv(static_cast<uint64_t>(out_.width) * h, hMax), 8);
      const uint64_t rows = CeilDiv(CeilDiv(static_cast<uint64_t>(out_.height) * v, vMax), 8);
      components_[i] = FrameComponent{b[6 + 3 * i], columns * rows};
      out_.blocks += columns * rows;
    }
    out_.components = n;
    return true;
  }

  bool Scan(const uint8_t* b, size_t bytes) {
    if (out_.components == 0 || bytes < 1) return Broken();
    const int n = b[0];
    if (n < 1 || n > 4 || bytes < 1 + 2 * static_cast<size_t>(n)) return Broken();
    ++out_.scans;
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < out_.components; ++c) {
        // Each scan adds the full block count of the components it names, so a component refined
        // over ten scans counts ten times.
        if (components_[c].id == b[1 + 2 * i]) out_.blockScans += components_[c].blocks;
      }
    }
    return true;
  }

  bool Broken() {
    out_.broken = true;
    return false;
  }

  JpegSurvey& out_;
  FrameComponent components_[4];
};

}  // namespace

bool SurveyJpeg(const uint8_t* data, size_t size, JpegSurvey& survey) {
  survey = JpegSurvey{};
  Survey walk(survey);
  // The walk's result is ignored: it is false for data that stops before the end marker, even when
  // the frame and scans were read. The fields filled so far decide.
  WalkJpegSegments(data, size, [&](uint8_t marker, const uint8_t* body, size_t bytes) {
    return walk.Segment(marker, body, bytes);
  });
  return !survey.broken && survey.components > 0 && survey.scans > 0;
}

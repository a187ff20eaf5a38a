// The segments of a JPEG in file order. After a start-of-scan segment its entropy-coded data
// is skipped: it runs to the next marker that is neither a stuffed zero, a fill byte nor a
// restart marker. Every length is checked against the bytes that are there. The survey reads
// the frame's size, components and sampling, counts the scans and the blocks each passes over,
// and notes the Adobe segment that tells how four-channel pictures are stored.
#include "platform/JpegStructure.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsStandalone(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8); }

// The offset of the marker that ends the entropy-coded data starting at `pos`; `size` when
// the data runs to the end.
size_t EndOfEntropyData(const uint8_t* data, size_t size, size_t pos) {
  while (pos < size) {
    const void* found = std::memchr(data + pos, 0xFF, size - pos);
    if (found == nullptr) return size;
    pos = static_cast<size_t>(static_cast<const uint8_t*>(found) - data);
    if (pos + 1 >= size) return size;
    const uint8_t next = data[pos + 1];
    if (next == 0x00 || next == 0xFF || (next >= 0xD0 && next <= 0xD7)) {
      pos += next == 0xFF ? 1 : 2;
      continue;
    }
    return pos;
  }
  return size;
}

}  // namespace

bool WalkJpegSegments(const uint8_t* data, size_t size, const JpegSegmentVisitor& visit) {
  if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  size_t pos = 2;
  while (pos + 2 <= size) {
    if (data[pos] != 0xFF) return false;
    const uint8_t marker = data[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0xD9) return true;  // the end of the image
    if (IsStandalone(marker)) {
      pos += 2;
      continue;
    }
    if (pos + 4 > size) return false;
    const size_t length = (static_cast<size_t>(data[pos + 2]) << 8) | data[pos + 3];
    if (length < 2 || length > size - pos - 2) return false;
    if (!visit(marker, data + pos + 4, length - 2)) return true;
    pos += 2 + length;
    if (marker == 0xDA) pos = EndOfEntropyData(data, size, pos);
  }
  return false;
}

namespace {

struct FrameComponent {
  uint8_t id = 0;
  uint64_t blocks = 0;
};

bool IsFrameMarker(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }
bool IsProgressiveFrame(uint8_t m) { return m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE; }

uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

class Survey {
 public:
  explicit Survey(JpegSurvey& out) : out_(out) {}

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
  WalkJpegSegments(data, size, [&](uint8_t marker, const uint8_t* body, size_t bytes) {
    return walk.Segment(marker, body, bytes);
  });
  return !survey.broken && survey.components > 0 && survey.scans > 0;
}

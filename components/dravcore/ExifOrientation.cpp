// The Exif orientation of a JPEG: its segments are walked up to the image data; the first
// APP1 segment that starts with "Exif\0\0" holds a TIFF header whose first directory may
// carry tag 0x0112. Every offset is checked against the segment before it is read.
#include <cstring>

#include "components/dravcore/PictureDecoder.h"

namespace {

class TiffReader {
 public:
  TiffReader(const uint8_t* data, size_t size, bool little) : data_(data), size_(size), little_(little) {}
  bool Has(size_t offset, size_t bytes) const { return offset <= size_ && size_ - offset >= bytes; }
  uint32_t U16(size_t offset) const {
    const uint8_t* p = data_ + offset;
    return little_ ? (p[0] | (p[1] << 8)) : ((p[0] << 8) | p[1]);
  }
  uint32_t U32(size_t offset) const {
    return little_ ? (U16(offset) | (U16(offset + 2) << 16)) : ((U16(offset) << 16) | U16(offset + 2));
  }

 private:
  const uint8_t* data_;
  size_t size_;
  bool little_;
};

constexpr uint32_t kOrientationTag = 0x0112;
constexpr uint32_t kTypeShort = 3;

// 1..8, or 0 when the block has no readable orientation.
int OrientationFromTiff(const uint8_t* tiff, size_t size) {
  if (size < 8) return 0;
  bool little;
  if (tiff[0] == 'I' && tiff[1] == 'I') {
    little = true;
  } else if (tiff[0] == 'M' && tiff[1] == 'M') {
    little = false;
  } else {
    return 0;
  }
  const TiffReader r(tiff, size, little);
  if (r.U16(2) != 42) return 0;
  const size_t directory = r.U32(4);
  if (!r.Has(directory, 2)) return 0;
  const uint32_t count = r.U16(directory);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = directory + 2 + static_cast<size_t>(i) * 12;
    if (!r.Has(entry, 12)) return 0;
    if (r.U16(entry) != kOrientationTag) continue;
    if (r.U16(entry + 2) != kTypeShort || r.U32(entry + 4) < 1) return 0;
    const uint32_t value = r.U16(entry + 8);  // a single short sits at the start of the value field
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 0;
  }
  return 0;
}

}  // namespace

int JpegExifOrientation(const uint8_t* data, size_t size) {
  int orientation = 1;
  WalkJpegSegments(data, size, [&](uint8_t marker, const uint8_t* body, size_t bytes) {
    if (marker == 0xDA) return false;  // the image data: no Exif before it
    if (marker == 0xE1 && bytes >= 6 && std::memcmp(body, "Exif\0\0", 6) == 0) {
      const int found = OrientationFromTiff(body + 6, bytes - 6);
      orientation = found == 0 ? 1 : found;
      return false;
    }
    return true;
  });
  return orientation;
}

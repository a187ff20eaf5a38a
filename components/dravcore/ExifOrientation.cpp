// The Exif orientation of a JPEG: the markers are walked up to the image data; the first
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
  if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 1;
  size_t pos = 2;
  while (pos + 4 <= size) {
    if (data[pos] != 0xFF) return 1;
    const uint8_t marker = data[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
      pos += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return 1;  // image data or the end: no Exif before it
    const size_t length = (static_cast<size_t>(data[pos + 2]) << 8) | data[pos + 3];
    if (length < 2 || length > size - pos - 2) return 1;
    const uint8_t* segment = data + pos + 4;
    const size_t segmentSize = length - 2;
    if (marker == 0xE1 && segmentSize >= 6 && std::memcmp(segment, "Exif\0\0", 6) == 0) {
      const int orientation = OrientationFromTiff(segment + 6, segmentSize - 6);
      return orientation == 0 ? 1 : orientation;
    }
    pos += 2 + length;
  }
  return 1;
}

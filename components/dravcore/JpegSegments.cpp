// A JPEG's segments in file order. After a start-of-scan segment its entropy-coded data is
// skipped: it runs to the next marker that is neither a stuffed zero, a fill byte nor a
// restart marker. Every length is checked against the bytes that are there.
#include <cstring>

#include "components/dravcore/PictureDecoder.h"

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

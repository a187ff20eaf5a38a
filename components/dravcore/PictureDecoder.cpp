// Choosing the decoder by the file's first bytes and running the pipeline.
#include "components/dravcore/PictureDecoder.h"

#include <cstring>
#include <new>

namespace {

bool IsJpeg(const uint8_t* data, size_t size) {
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool IsPng(const uint8_t* data, size_t size) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return size >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

}  // namespace

bool DecodePictureBytes(const uint8_t* data, size_t size, int32_t boxWidth, int32_t boxHeight,
                        DecodedPicture& picture) {
  if (data == nullptr || size == 0) return false;
  try {
    ArgbImage image;
    const DecodeDeadline deadline;
    bool decoded = false;
    if (IsJpeg(data, size)) {
      decoded = DecodeJpeg(data, size, boxWidth, boxHeight, image);
    } else if (IsPng(data, size)) {
      decoded = DecodePng(data, size, boxWidth, boxHeight, deadline, image);
    } else {
      decoded = DecodeWithFfmpeg(data, size, boxWidth, boxHeight, deadline, image);
    }
    return decoded && FinishPicture(image, boxWidth, boxHeight, picture);
  } catch (...) {  // memory that cannot be had, or any other library fault
    return false;
  }
}

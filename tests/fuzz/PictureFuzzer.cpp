// libFuzzer target for the picture component's decoding pipeline: the first four bytes
// choose the box, the rest is the file. Built by scripts/fuzz-picture.sh, not by the normal
// build.
#include <cstddef>
#include <cstdint>

#include "components/dravcore/PictureDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int32_t boxWidth = 1 + ((data[0] | (data[1] << 8)) % 1024);
  const int32_t boxHeight = 1 + ((data[2] | (data[3] << 8)) % 1024);
  data += 4;
  size -= 4;
  (void)JpegExifOrientation(data, size);
  DecodedPicture picture;
  if (DecodePictureBytes(data, size, boxWidth, boxHeight, picture)) {
    if (picture.width < 1 || picture.height < 1 || picture.width > boxWidth || picture.height > boxHeight ||
        picture.bgr.size() != static_cast<size_t>(picture.width) * picture.height * 3u) {
      __builtin_trap();
    }
  }
  return 0;
}

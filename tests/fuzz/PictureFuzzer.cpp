// libFuzzer target for the picture component's decoding pipeline: the first four bytes
// choose the box the picture is fitted into (and so the size libyuv scales to), the rest is
// the file. Built by scripts/fuzz-picture.sh, not by the normal build.
#include <cstddef>
#include <cstdint>

#include "components/dravcore/PictureDecoder.h"

namespace {

// The box from the first four bytes. The top three bits of the first byte choose the kind of
// size, so that the fuzzer keeps meeting each: any size up to 1024 a side (most inputs), tiny
// boxes, odd widths, and large boxes up to the component's 16384 a side. Large boxes are held
// to 16 megapixels here, against the component's 100, so that an input stays quick to run.
void ChooseBox(const uint8_t* b, int32_t* width, int32_t* height) {
  const uint32_t a = b[0] | (b[1] << 8);
  const uint32_t c = b[2] | (b[3] << 8);
  const uint32_t kind = b[0] >> 5;
  if (kind == 5) {  // tiny
    *width = 1 + static_cast<int32_t>(a % 8);
    *height = 1 + static_cast<int32_t>(c % 8);
  } else if (kind == 6) {  // odd widths, every height
    *width = 1 + 2 * static_cast<int32_t>(a % 1024);
    *height = 1 + static_cast<int32_t>(c % 2048);
  } else if (kind == 7) {  // large, one side up to the limit
    *width = 1 + static_cast<int32_t>((a * 7u) % kPictureMaxBoxSide);
    *height = 1 + static_cast<int32_t>((c * 13u) % kPictureMaxBoxSide);
    while (static_cast<int64_t>(*width) * *height > 16 * 1000 * 1000) {
      if (*width > *height) {
        *width = (*width + 1) / 2;
      } else {
        *height = (*height + 1) / 2;
      }
    }
  } else {
    *width = 1 + static_cast<int32_t>(a % 1024);
    *height = 1 + static_cast<int32_t>(c % 1024);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  int32_t boxWidth = 0, boxHeight = 0;
  ChooseBox(data, &boxWidth, &boxHeight);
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

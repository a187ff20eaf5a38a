// The way a video is to be shown, from its stream's display matrix: turned by a quarter, a
// half or three quarters, mirrored or flipped. Orientations are numbered as Exif numbers them
// (1 as stored, 2 mirrored, 3 half a turn, 4 flipped, 5 a quarter turn clockwise then
// mirrored, 6 a quarter turn clockwise, 7 a quarter turn clockwise then flipped, 8 a quarter
// turn counterclockwise); a matrix that turns by another angle counts as the nearest quarter.
// Thread: any; nothing is shared.
#pragma once

#include <cstdint>

// 1 when `matrix` (nine 16.16 and 2.30 fixed-point words, as FFmpeg gives it) is null.
int OrientationFromDisplayMatrix(const int32_t* matrix);
inline bool OrientationTurns(int orientation) { return orientation >= 5 && orientation <= 8; }

// Shows a picture of width x height stored bottom-up (its top row last) in `orientation`,
// into `out`, also bottom-up; `out` holds height x width pixels when the orientation turns.
// False when libyuv refuses.
bool OrientBottomUp(const uint8_t* in, int inStride, int width, int height, int orientation, uint8_t* out,
                    int outStride);

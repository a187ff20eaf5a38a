/*
 * Asks for an input of half the output's size, then builds the four tiles from that one picture
 * directly in the output. Whatever the tiles leave uncovered is painted black first, and each
 * tinted tile is copied before it is tinted in place.
 */
#include "tools/kvxcam/TilesEffect.h"

#include <libyuv.h>

#include <algorithm>

#include "tools/kvxcam/EffectImage.h"

int32_t TilesEffect::NegotiateFormat(EffectFormatRequest* request) {
  if (request == nullptr) return 0;
  // Rounds down but never to 0: an output 1281 wide asks for 640.
  request->inputWidth = std::max(1, request->outputWidth / 2);
  request->inputHeight = std::max(1, request->outputHeight / 2);
  return 0;
}

int32_t TilesEffect::Process(int32_t, int32_t*, EffectFrameSet* set) {
  EffectImage in;
  EffectImage out;
  if (!ReadEffectFrameSet(set, &in, &out)) return 0;
  // Limited by the input too, so a smaller input gives smaller tiles and a wider black edge.
  const int tileWidth = std::min(in.width, out.width / 2);
  const int tileHeight = std::min(in.height, out.height / 2);
  const int step = out.RowStep();
  if (tileWidth <= 0 || tileHeight <= 0) return 0;
  // Odd sizes leave a last column or row that no tile covers: black, not an older frame.
  constexpr uint32_t kBlack = 0xff000000u;
  // With an output 1281 wide the tiles cover 1280 columns and this fills the last one.
  if (out.width > 2 * tileWidth) {
    libyuv::ARGBRect(out.Row(0) + 2 * tileWidth * 4, step, 0, 0, out.width - 2 * tileWidth, out.height,
                     kBlack);
  }
  for (int y = 2 * tileHeight; y < out.height; ++y)
    libyuv::ARGBRect(out.Row(y), step, 0, 0, out.width, 1, kBlack);
  uint8_t* topLeft = out.Row(0);
  uint8_t* topRight = topLeft + tileWidth * 4;
  uint8_t* bottomLeft = out.Row(tileHeight);
  uint8_t* bottomRight = bottomLeft + tileWidth * 4;
  const uint8_t* src = in.Row(0);
  const int srcStep = in.RowStep();
  // After the first failure the remaining steps are skipped and the frame is reported as failed.
  bool ok = libyuv::ARGBCopy(src, srcStep, topLeft, step, tileWidth, tileHeight) == 0;
  ok = ok && libyuv::ARGBMirror(src, srcStep, topRight, step, tileWidth, tileHeight) == 0;
  ok = ok && libyuv::ARGBCopy(src, srcStep, bottomLeft, step, tileWidth, tileHeight) == 0;
  ok = ok && libyuv::ARGBGray(bottomLeft, step, 0, 0, tileWidth, tileHeight) == 0;
  ok = ok && libyuv::ARGBCopy(src, srcStep, bottomRight, step, tileWidth, tileHeight) == 0;
  ok = ok && libyuv::ARGBSepia(bottomRight, step, 0, 0, tileWidth, tileHeight) == 0;
  return ok ? 1 : 0;
}

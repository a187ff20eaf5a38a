// Pictures made to hurt a decoder, for the tests, the chaos host and the measurements: written
// byte by byte or with libjpeg and libpng, small files that claim much work or memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/PictureFixtures.h"

// A progressive grey JPEG of width x height: one DC scan, then `acScans` copies of the same
// AC scan, each of which codes nothing (every block in end-of-band runs), so each costs a pass
// over every block while adding a few bytes to the file. The picture is mid grey.
std::vector<uint8_t> ManyScanJpeg(int width, int height, int acScans);

// A JPEG of four colour channels as printers keep them, written by libjpeg: CMYK, or YCCK
// (CMYK with its first three channels in YCbCr), with the Adobe segment and the inks stored
// inverted as that segment's writers store them (255 = no ink); or plain CMYK without the
// segment, each ink stored as itself.
enum class InkStore { kAdobeCmyk, kAdobeYcck, kPlainCmyk };
std::vector<uint8_t> CmykJpeg(int width, int height, const PixelFunction& pixel, InkStore store);

// A PNG whose header declares width x height, followed by a few bytes of image data and the
// end: the whole file is well under 100 bytes.
std::vector<uint8_t> HugeHeaderPng(uint32_t width, uint32_t height);

// An RGB PNG of four quadrants of flat colour (top left, top right, bottom left, bottom
// right), written row by row at the highest compression, so that a large one stays small
// (9000 x 9000 of one colour is about 240 KB); `interlaced` writes it in seven passes.
std::vector<uint8_t> QuadrantPng(int width, int height, const Rgba (&quadrants)[4], bool interlaced = false);

// Writes every hostile picture above, at the sizes that hurt, into `folder`, and returns the
// names written.
std::vector<std::string> WriteHostilePictures(const std::string& folder);

// A JPEG's structure, read from its segments before anything is decoded: the walk over its
// segments, and what they announce (the frame, the scans and the blocks each covers, the Adobe
// segment). The picture component and the media library both hold JPEGs to the work their
// scans would take. Thread: any; nothing is shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// The visitor sees each segment that has a length, its marker and its
// body (after the length field), and stops the walk by answering false; the entropy-coded
// data after a start of scan is skipped. False when the file breaks off before its end.
using JpegSegmentVisitor = std::function<bool(uint8_t marker, const uint8_t* body, size_t bytes)>;
bool WalkJpegSegments(const uint8_t* data, size_t size, const JpegSegmentVisitor& visit);

// What a JPEG's segments announce, before anything is decoded.
struct JpegSurvey {
  bool progressive = false;
  int32_t width = 0;
  int32_t height = 0;
  int components = 0;
  uint64_t blocks = 0;  // 8 x 8 blocks of all its components
  int scans = 0;
  uint64_t blockScans = 0;  // the blocks each scan passes over, summed over the scans
  bool adobe = false;       // an Adobe segment: four channels are stored inverted
  int adobeTransform = 0;
  bool broken = false;
};
// False when the segments do not make a frame with at least one scan.
bool SurveyJpeg(const uint8_t* data, size_t size, JpegSurvey& survey);

// A JPEG's decoding time grows with its scans times the blocks each covers; a progressive one
// may have many scans over the whole picture for a few bytes each. More than this many blocks
// decoded over all its scans (a second or so, 10 scans of a 100-megapixel photo being 12
// million) or more scans than TurboJPEG's own limit and the file is refused before decoding.
inline constexpr uint64_t kJpegMaxBlockScans = 64u * 1024u * 1024u;
inline constexpr int kJpegMaxScans = 500;

// True when the survey's scans stay within the limits above.
inline bool JpegWorkAllowed(const JpegSurvey& survey) {
  return survey.scans <= kJpegMaxScans && survey.blockScans <= kJpegMaxBlockScans;
}

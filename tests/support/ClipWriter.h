// Small media files the tests and benchmarks make for themselves with libavcodec: video
// clips whose frames carry their number as eight bars, still pictures, and audio-only files.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ImageRecords.h"

struct ClipSpec {
  const char* codec;      // encoder name: "mpeg4", "libx264", "mjpeg", ...
  const char* container;  // muxer name: "mp4", "matroska", "avi"
  int width;
  int height;
  int rateNum;  // frames per second as a fraction
  int rateDen;
  int frames;
  int sarNum = 1;  // the pixels' aspect
  int sarDen = 1;
  int gop = 12;
  int bFrames = 0;
  bool texture = false;  // moving detail in the lower half, for clips that cost like real video
  // Frames of four quadrants, red and green over blue and white, instead of the number.
  bool quadrants = false;
  // The stream's display matrix: turned this many degrees clockwise for display (0, 90, 180,
  // 270), then mirrored left to right when `mirrored`.
  int rotation = 0;
  bool mirrored = false;
  // The first frame's time in the file (the muxer's output offset); the others follow it.
  int64_t startMs = 0;
};

// Writes the clip; false when the encoder or muxer is missing or a step fails.
bool WriteClip(const std::string& path, const ClipSpec& spec);
// Writes one picture coded by `codec` ("png", "bmp", "mjpeg") showing `number`.
bool WritePicture(const std::string& path, const char* codec, int width, int height, int number);
// Writes about a second of a tone as WAV (16-bit PCM).
bool WriteAudioOnly(const std::string& path);
// True when libavcodec has an encoder of that name.
bool HasEncoder(const char* codec);

// The number drawn into a decoded 32-bit bottom-up frame, or -1 when the bars cannot be
// read (a flipped, blank or garbled picture).
int ReadFrameNumber(const ImageDescriptor& image);

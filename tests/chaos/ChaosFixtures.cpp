// Writes the chaos host's hostile files into a folder: pictures made to cost a decoder (a JPEG
// of thousands of scans, four-channel JPEGs, a PNG header that claims 9999 x 9999, large flat
// PNGs) and clips that carry more than frames (a display matrix that turns and mirrors, times
// that start past 24.8 days). run-chaos.sh calls it; ChaosSources.c names the files.
#include <cstdio>
#include <string>

#include "tests/support/ClipWriter.h"
#include "tests/support/HostileFiles.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: chaos-fixtures FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  WriteHostilePictures(folder);
  ClipSpec turned{"mpeg4", "mp4", 320, 240, 25, 1, 50};
  turned.quadrants = true;
  turned.rotation = 90;
  turned.mirrored = true;
  ClipSpec late{"mpeg4", "matroska", 320, 240, 25, 1, 50};
  late.startMs = int64_t{30} * 24 * 3600 * 1000;
  if (!WriteClip(folder + "/turned.mp4", turned) || !WriteClip(folder + "/late.mkv", late)) {
    std::fprintf(stderr, "chaos-fixtures: a clip could not be written\n");
    return 1;
  }
  return 0;
}

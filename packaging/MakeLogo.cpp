// Draws the camera's idle picture, Logo.jpg (800 x 600): a lens on a dark slate ground, an
// orange pupil inside a teal ring. Built and run at build time; the same bytes every time.
//   kvx_make_logo OUTPUT.jpg
#include <turbojpeg.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 800, kHeight = 600;

struct Rgb {
  unsigned char r, g, b;
};
constexpr Rgb kGround{24, 32, 48}, kRing{0, 150, 170}, kPupil{250, 140, 30}, kGlint{255, 255, 255};

// The colour at a point, by its distance from the lens's centre (and from the glint's).
Rgb ColourAt(double x, double y) {
  const double d = std::hypot(x - kWidth / 2.0, y - kHeight / 2.0);
  const double glint = std::hypot(x - (kWidth / 2.0 - 40), y - (kHeight / 2.0 - 40));
  if (glint < 18) return kGlint;
  if (d < 90) return kPupil;
  if (d < 140) return kGround;
  if (d < 200) return kRing;
  return kGround;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvx_make_logo OUTPUT.jpg\n");
    return 2;
  }
  // 4 x 4 samples a pixel, so that the circles' edges are smooth.
  std::vector<unsigned char> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int r = 0, g = 0, b = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const Rgb c = ColourAt(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
          r += c.r, g += c.g, b += c.b;
        }
      }
      unsigned char* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
      p[0] = static_cast<unsigned char>((r + 8) / 16);
      p[1] = static_cast<unsigned char>((g + 8) / 16);
      p[2] = static_cast<unsigned char>((b + 8) / 16);
    }
  }
  tjhandle encoder = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const bool ok = encoder != nullptr && tjCompress2(encoder, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &jpeg,
                                                    &size, TJSAMP_444, 92, TJFLAG_ACCURATEDCT) == 0;
  FILE* out = ok ? std::fopen(argv[1], "wb") : nullptr;
  const bool written = out != nullptr && std::fwrite(jpeg, 1, size, out) == size;
  if (out != nullptr && std::fclose(out) != 0) return 1;
  tjFree(jpeg);
  if (encoder != nullptr) tjDestroy(encoder);
  if (!written) {
    std::fprintf(stderr, "kvx_make_logo: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}

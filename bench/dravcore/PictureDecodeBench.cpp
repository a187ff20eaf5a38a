// Opening a 4000 x 3000 photo (4:2:0, as cameras write them) in the picture component for the logo's box (800
// x 600) and for 320 x 240, against TurboJPEG decoding the same bytes at full size.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <string>
#include <vector>

#include "platform/DravCore.h"
#include "tests/support/PictureFixtures.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Smooth gradients with fine texture, so the entropy decoder has photo-like work.
Rgba PhotoLike(int x, int y) {
  const uint32_t noise = (static_cast<uint32_t>(x) * 2654435761u) ^ (static_cast<uint32_t>(y) * 40503u);
  return Rgba{static_cast<uint8_t>(x * 255 / kWidth + (noise & 15)), static_cast<uint8_t>(y * 255 / kHeight),
              static_cast<uint8_t>(((x + y) >> 4) + ((noise >> 8) & 7)), 255};
}

struct Photo {
  TempDir dir;
  std::vector<uint8_t> bytes = EncodeJpeg(kWidth, kHeight, PhotoLike, 0, ExifOrder::kLittle, true);
  std::string path = dir.Path("photo.jpg");
  Photo() { WriteFile(path, bytes); }
};

Photo& TheSamePhoto() {
  static Photo photo;
  return photo;
}

// TurboJPEG alone at 1/range(0) of the size: range 1 is the baseline, 4 and 8 show what the
// component adds to the scaled decode it builds on.
void BM_TurboJpeg(benchmark::State& state) {
  Photo& photo = TheSamePhoto();
  const int w = kWidth / static_cast<int>(state.range(0));
  const int h = kHeight / static_cast<int>(state.range(0));
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  tjhandle tj = tjInitDecompress();
  for (auto _ : state) {
    if (tjDecompress2(tj, photo.bytes.data(), photo.bytes.size(), out.data(), w, w * 4, h, TJPF_BGRX, 0) !=
        0) {
      state.SkipWithError("tjDecompress2");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  tjDestroy(tj);
}

void BM_ComponentOpen(benchmark::State& state) {
  Photo& photo = TheSamePhoto();
  InstallRealDravCore();
  PictureObject object = Drav0CreateObj(kPictureObjectCode);
  char16_t path[kPicturePathUnits];
  const std::u16string wide(photo.path.begin(), photo.path.end());
  dravStrCopy(path, wide.c_str());
  PictureOpenRecord record{};
  record.size = sizeof(record);
  record.width = static_cast<int32_t>(state.range(0));
  record.height = static_cast<int32_t>(state.range(1));
  for (auto _ : state) {
    if (Drav0Inter(object, kPictureInterface, kPictureCmdOpen, &record, path) != 0) {
      state.SkipWithError("open");
      break;
    }
  }
  Drav0ReleaseObj(object);
}

BENCHMARK(BM_TurboJpeg)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComponentOpen)->Args({800, 600})->Args({320, 240})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

/* Built against an installed prefix: starts the library with no source and, with no other
 * call, writes the camera's frame (the logo, shown from the first frame on) as raw B, G, R, X
 * rows, top row first, 320 x 240. It waits at most 3 s for the first frame to be drawn.
 *   logo-probe OUT.bgrx */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <time.h>
#include <uKvxCoreLib/uKvxCoreLib.h>

static int Blank(const uint8_t* pixels, size_t bytes) {
  size_t i;
  for (i = 0; i < bytes; ++i) {
    if (pixels[i] != 0) return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  static uint8_t pixels[320 * 240 * 4];
  const uintptr_t noWindow = 0;
  const struct timespec wait = {0, 50000000L};
  ImageDescriptor image;
  PixelHeader header;
  FILE* out;
  int32_t result;
  int tries = 0;
  if (argc != 2 || KVX_FAILED(KVX_Initialize(&noWindow))) return 2;
  KvxInitImage(&image, &header, pixels, 320, 240, 320 * 4, 1);
  do {
    if (tries > 0) nanosleep(&wait, NULL);
    result = KVX_DoSnapShot(&image);
  } while (KVX_SUCCEEDED(result) && Blank(pixels, sizeof(pixels)) && ++tries < 60);
  KVX_Release();
  out = fopen(argv[1], "wb");
  if (KVX_FAILED(result) || out == NULL || fwrite(pixels, 1, sizeof(pixels), out) != sizeof(pixels)) return 1;
  return fclose(out) == 0 ? 0 : 1;
}

/* Built against an installed prefix: starts the library with no source, has it show its
 * logo (KVX_Stop) and writes the camera's frame as raw B, G, R, X rows, top row first,
 * 320 x 240.
 *   logo-probe OUT.bgrx */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <time.h>
#include <uKvxCoreLib/uKvxCoreLib.h>

int main(int argc, char** argv) {
  static uint8_t pixels[320 * 240 * 4];
  const uintptr_t noWindow = 0;
  const struct timespec wait = {0, 300000000L};
  ImageDescriptor image;
  PixelHeader header;
  FILE* out;
  int32_t result;
  if (argc != 2 || KVX_FAILED(KVX_Initialize(&noWindow))) return 2;
  KVX_Stop(); /* answered first, then the logo frame is drawn */
  nanosleep(&wait, NULL);
  KvxInitImage(&image, &header, pixels, 320, 240, 320 * 4, 1);
  result = KVX_DoSnapShot(&image);
  KVX_Release();
  out = fopen(argv[1], "wb");
  if (KVX_FAILED(result) || out == NULL || fwrite(pixels, 1, sizeof(pixels), out) != sizeof(pixels)) return 1;
  return fclose(out) == 0 ? 0 : 1;
}

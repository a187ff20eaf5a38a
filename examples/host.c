/* A C host: plays a media file (or the first webcam) into the virtual camera through the
 * negative effect of effect.c, takes a snapshot after a second and writes it as a PPM file.
 *   cc -std=c99 host.c effect.c $(pkg-config --cflags --libs uKvxCoreLib) -o kvx-host
 *   ./kvx-host clip.mp4 snapshot.ppm        ./kvx-host --webcam snapshot.ppm
 * While it runs, `pellucam-view --frames 10 --png out` shows what the camera publishes. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <uKvxCoreLib/uKvxCoreLib.h>

#include "effect.h"

enum { kWidth = 320, kHeight = 240 }; /* the camera's size until a client asks for another */

static int Failed(const char* what, int32_t result) {
  fprintf(stderr, "kvx-host: %s failed (0x%08lx)\n", what, (unsigned long)(uint32_t)result);
  KVX_Release();
  return 1;
}

/* The first webcam's descriptor, as the library lists it. */
static int32_t FirstWebcam(SourceDescriptor* webcam) {
  KvxDeviceSelector videoCapture = {0, 0};
  int32_t count = KVX_GetDevNum((const uint8_t*)&videoCapture);
  SourceDescriptor* list = count > 0 ? calloc((size_t)count, sizeof(SourceDescriptor)) : NULL;
  int32_t result =
      list == NULL ? E_FAIL : KVX_EnumDev((const uint8_t*)&videoCapture, &count, (uintptr_t)list);
  if (KVX_SUCCEEDED(result)) *webcam = list[0];
  free(list);
  return result;
}

/* Rows top first, 3 bytes a pixel, from B, G, R, X pixels. */
static int WritePpm(const char* path, const uint8_t* bgrx) {
  FILE* file = fopen(path, "wb");
  int i;
  if (file == NULL) return 0;
  fprintf(file, "P6\n%d %d\n255\n", kWidth, kHeight);
  for (i = 0; i < kWidth * kHeight; ++i) {
    const uint8_t rgb[3] = {bgrx[4 * i + 2], bgrx[4 * i + 1], bgrx[4 * i]};
    fwrite(rgb, 1, 3, file);
  }
  return fclose(file) == 0;
}

int main(int argc, char** argv) {
  const uintptr_t noWindow = 0;
  const int32_t use = 1;
  const struct timespec second = {1, 0};
  int32_t kind = kSourceMediaFile, result;
  SourceDescriptor source;
  NegativeEffect effect;
  EffectObject* chosen = &effect.object;
  static uint8_t pixels[kWidth * kHeight * 4];
  ImageDescriptor image;
  PixelHeader header;

  if (argc != 3) {
    fprintf(stderr, "usage: kvx-host MEDIA-FILE|--webcam SNAPSHOT.ppm\n");
    return 2;
  }
  if (KVX_FAILED(result = KVX_Initialize(&noWindow))) return Failed("KVX_Initialize", result);
  if (strcmp(argv[1], "--webcam") == 0) {
    kind = kSourceCaptureDevice;
    if (KVX_FAILED(result = FirstWebcam(&source))) return Failed("finding a webcam", result);
  } else if (!KvxDescriptorFromUtf8Path(&source, argv[1])) {
    return Failed("the path (too long, or not UTF-8)", E_INVALIDARG);
  }
  if (KVX_FAILED(result = KVX_SelectSource(&kind, &source))) return Failed("KVX_SelectSource", result);

  NegativeEffectInit(&effect);
  if (KVX_FAILED(result = KVX_SelectEffect(&chosen, &use))) return Failed("KVX_SelectEffect", result);
  KVX_EnableEffect(1);
  KVX_Run();
  nanosleep(&second, NULL);

  memset(pixels, 0, sizeof(pixels));
  KvxInitImage(&image, &header, pixels, kWidth, kHeight, kWidth * 4, 1);
  if (KVX_FAILED(result = KVX_DoSnapShot(&image))) return Failed("KVX_DoSnapShot", result);
  KVX_Release(); /* after it returns, the effect is ours again */
  printf("%d frames went through the effect\n", (int)effect.frames);
  if (!WritePpm(argv[2], pixels)) {
    fprintf(stderr, "kvx-host: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

/* A host built as a 32-bit MSVC program builds one (clang's MSVC mode, lld-link, no C
 * library): it links uKvxCoreLib.lib, the import library made from the .def, and installs the
 * example C effect (examples/effect.c, compiled the same way), whose slot functions the header
 * gives the convention the library calls them with. A picture of one colour plays through the
 * effect; the snapshot must show its negative. Exit code 0 when it does; otherwise the step
 * that failed, which it also writes out.
 *   msvc_host.exe      (the picture's path is compiled in: KVX_MSVC_PICTURE) */
#include <uKvxCoreLib/uKvxCoreLib.h>

#include "effect.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) void __stdcall Sleep(unsigned long ms);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long bytes,
                                              unsigned long* written, void* overlapped);

void* memset(void* to, int value, size_t count) {
  unsigned char* p = (unsigned char*)to;
  while (count-- > 0) *p++ = (unsigned char)value;
  return to;
}

void* memcpy(void* to, const void* from, size_t count) {
  unsigned char* p = (unsigned char*)to;
  const unsigned char* q = (const unsigned char*)from;
  while (count-- > 0) *p++ = *q++;
  return to;
}

enum { kWidth = 320, kHeight = 240 };
static uint8_t g_pixels[kWidth * kHeight * 4];
static NegativeEffect g_effect;
static SourceDescriptor g_source;

static void Say(const char* text) {
  unsigned long n = 0, written = 0;
  while (text[n] != '\0') ++n;
  WriteFile(GetStdHandle((unsigned long)-11), text, n, &written, 0);
}

static int Near(int value, int want) { return value >= want - 12 && value <= want + 12; }

static int Run(void) {
  const uintptr_t noWindow = 0;
  const int32_t kind = kSourceStillImage, use = 1;
  EffectObject* chosen = &g_effect.object;
  ImageDescriptor image;
  PixelHeader header;
  const uint8_t* centre;
  int i;
  if (KVX_FAILED(KVX_Initialize(&noWindow))) return Say("KVX_Initialize failed\n"), 10;
  if (!KvxDescriptorFromUtf8Path(&g_source, KVX_MSVC_PICTURE)) return Say("path refused\n"), 11;
  if (KVX_FAILED(KVX_SelectSource(&kind, &g_source))) return Say("KVX_SelectSource failed\n"), 12;
  NegativeEffectInit(&g_effect);
  if (KVX_FAILED(KVX_SelectEffect(&chosen, &use))) return Say("KVX_SelectEffect failed\n"), 13;
  if (KVX_FAILED(KVX_EnableEffect(1))) return Say("KVX_EnableEffect failed\n"), 14;
  KVX_Run();
  /* The effect has run once it counted a frame (bounded: 10 s). */
  for (i = 0; i < 100 && g_effect.frames < 1; ++i) Sleep(100);
  KvxInitImage(&image, &header, g_pixels, kWidth, kHeight, kWidth * 4, 1);
  if (KVX_FAILED(KVX_DoSnapShot(&image))) return Say("KVX_DoSnapShot failed\n"), 15;
  KVX_Release();
  if (g_effect.frames < 1) return Say("the effect was not called\n"), 16;
  /* The picture is R 32, G 192, B 64: B, G, R of its negative. */
  centre = g_pixels + ((kHeight / 2) * kWidth + kWidth / 2) * 4;
  if (!Near(centre[0], 255 - 64) || !Near(centre[1], 255 - 192) || !Near(centre[2], 255 - 32)) {
    return Say("the snapshot is not the picture's negative\n"), 17;
  }
  Say("the effect turned the picture into its negative\n");
  return 0;
}

void __stdcall HostEntry(void) { ExitProcess((unsigned int)Run()); }

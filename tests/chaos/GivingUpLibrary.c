/* A stand-in for the library, for the chaos host's own test: every export answers at once and
 * holds nothing, except KVX_Release after the first one (the host's warm-up), which takes the
 * full 3000 ms that KVX_Release waits for a worker and then leaves a descriptor open, as an
 * engine handed over to a busy worker does. GIVING_UP_LIBRARY says what becomes of it:
 *   late    a thread of ours closes it half a second later (the worker ended)
 *   never   it stays open (a leak)
 * so that the host can be seen to wait for the first and to fail on the second. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <uKvxCoreLib/uKvxCoreLib.h>
#include <unistd.h>

static atomic_int releases;

static void Pause(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

static void* CloseLater(void* fd) {
  Pause(500);
  close((int)(intptr_t)fd);
  return NULL;
}

int32_t KVX_Release(void) {
  if (atomic_fetch_add(&releases, 1) == 0) return 0;
  const char* mode = getenv("GIVING_UP_LIBRARY");
  if (mode == NULL) return 0;
  Pause(3000);
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0 && strcmp(mode, "late") == 0) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, CloseLater, (void*)(intptr_t)fd) == 0) pthread_detach(thread);
  }
  return 0;
}

int32_t KVX_Initialize(const uintptr_t* hostWindow) {
  (void)hostWindow;
  return 0;
}
int32_t KVX_Run(void) { return 0; }
int32_t KVX_Pause(void) { return 0; }
int32_t KVX_Stop(void) { return 0; }
int32_t KVX_Close(void) { return 0; }
int32_t KVX_Seek(const int32_t* positionMs) { return positionMs != NULL ? 0 : E_FAIL; }
int32_t KVX_GetPlayTime(int32_t* positionMs, int32_t* durationMs) {
  (void)positionMs;
  (void)durationMs;
  return E_FAIL;
}
int32_t KVX_EnableLoop(int32_t flag) { return flag * 0; }
int32_t KVX_GetDevNum(const uint8_t* selector) {
  (void)selector;
  return 0;
}
int32_t KVX_EnumDev(const uint8_t* selector, int32_t* count, uintptr_t list) {
  (void)selector;
  (void)list;
  if (count != NULL) *count = 0;
  return E_FAIL;
}
int32_t KVX_SelectSource(const int32_t* kind, const SourceDescriptor* descriptor) {
  (void)kind;
  (void)descriptor;
  return E_FAIL;
}
int32_t KVX_SetGraphEventCallback(uintptr_t callback) { return callback != 0 ? 0 : E_FAIL; }
double KVX_GetSrcFps(void) { return 15.0; }
int32_t KVX_CreateDevSetupDlg(const uintptr_t* parentWindow) {
  (void)parentWindow;
  return E_FAIL;
}
int32_t KVX_SetDigitalZoom(const ZoomRect* zoom) { return zoom != NULL ? 0 : E_FAIL; }
int32_t KVX_BeginPreview(int32_t width, int32_t height) { return width * 0 + height * 0 + E_FAIL; }
int32_t KVX_GetPreviewFrame(EffectObject* previewEffect, ImageDescriptor* image) {
  (void)previewEffect;
  (void)image;
  return E_FAIL;
}
int32_t KVX_EndPreview(void) { return 0; }
int32_t KVX_DoSnapShot(ImageDescriptor* image) {
  (void)image;
  return E_FAIL;
}
int32_t KVX_EnableLogoShow(int32_t flag) { return flag * 0; }
int32_t KVX_SelectEffect(EffectObject* const* effect, const int32_t* use) {
  (void)effect;
  (void)use;
  return 0;
}
int32_t KVX_EnableEffect(int32_t flag) { return flag * 0; }
int32_t KV_GetCurUsedEffect(EffectObject** effect) {
  if (effect != NULL) *effect = NULL;
  return 0;
}
int32_t KVX_EnableAutoEnhance(int32_t flag) { return flag * 0; }
int32_t KVX_EnableFaceTracking(int32_t flag) { return flag * 0; }
int32_t KVX_SetEnhance(const int32_t* brightness, const int32_t* contrast, int32_t reserved1,
                       int32_t reserved2) {
  (void)reserved1;
  (void)reserved2;
  return brightness != NULL && contrast != NULL ? 0 : E_FAIL;
}
int32_t KVX_EnableDenoise(int32_t flag) { return flag * 0; }
int32_t KVX_EnableVignetting(int32_t flag) { return flag * 0; }
int32_t KVX_IsMediaSupport(const KvxChar16* path) {
  (void)path;
  return 0;
}
int32_t KVX_GetVDName(KvxChar16* buffer, uintptr_t capacity) {
  if (buffer != NULL && capacity > 0) buffer[0] = 0;
  return 0;
}
int32_t KVX_GetAppConnNum(void) { return 0; }

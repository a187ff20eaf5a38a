// The public interface of libuKvxCoreLib.so: the 32 exported functions a host calls.
// Results are 32-bit signed codes in the manner of COM (0 success, negative failure; see
// platform/Result.h) unless stated. No export raises an exception; every one may be called
// from any thread in any order, and answers E_FAIL (or the value stated) without an engine.
#pragma once

#include <cstdint>

#include "compositing/ZoomRect.h"
#include "platform/ImageRecords.h"
#include "platform/SourceDescriptor.h"

class EffectObject;  // the host's effect, called by virtual slot

#define KVX_API extern "C" __attribute__((visibility("default")))

// Lifecycle. `hostWindow` points at the host's window handle (an opaque pointer-sized value).
KVX_API int32_t KVX_Initialize(const uintptr_t* hostWindow);
KVX_API int32_t KVX_Release();

// Playback and devices.
KVX_API int32_t KVX_Run();
KVX_API int32_t KVX_Pause();
KVX_API int32_t KVX_Stop();
KVX_API int32_t KVX_Close();
KVX_API int32_t KVX_Seek(const int32_t* positionMs);
KVX_API int32_t KVX_GetPlayTime(int32_t* positionMs, int32_t* durationMs);
KVX_API int32_t KVX_EnableLoop(int32_t flag);
// `selector` points at 8 bytes handed to the capture proxy unchanged. Returns a count.
KVX_API int32_t KVX_GetDevNum(const uint8_t* selector);
KVX_API int32_t KVX_EnumDev(const uint8_t* selector, int32_t* count, uintptr_t list);

// Sources.
KVX_API int32_t KVX_SelectSource(const int32_t* kind, const SourceDescriptor* descriptor);
KVX_API int32_t KVX_SetGraphEventCallback(uintptr_t callback);
KVX_API double KVX_GetSrcFps();
KVX_API int32_t KVX_CreateDevSetupDlg(const uintptr_t* parentWindow);
KVX_API int32_t KVX_SetDigitalZoom(const ZoomRect* zoom);

// Preview and snapshot.
KVX_API int32_t KVX_BeginPreview(int32_t width, int32_t height);
KVX_API int32_t KVX_GetPreviewFrame(EffectObject* previewEffect, ImageDescriptor* image);
KVX_API int32_t KVX_EndPreview();
KVX_API int32_t KVX_DoSnapShot(ImageDescriptor* image);
KVX_API int32_t KVX_EnableLogoShow(int32_t flag);

// Effects and enhancement.
KVX_API int32_t KVX_SelectEffect(EffectObject* const* effect, const int32_t* use);
KVX_API int32_t KVX_EnableEffect(int32_t flag);
KVX_API int32_t KV_GetCurUsedEffect(EffectObject** effect);
KVX_API int32_t KVX_EnableAutoEnhance(int32_t flag);
KVX_API int32_t KVX_EnableFaceTracking(int32_t flag);
// Brightness and contrast on a scale of 1 to 99, 50 neutral; the last two values are unused.
KVX_API int32_t KVX_SetEnhance(const int32_t* brightness, const int32_t* contrast, int32_t reserved1,
                               int32_t reserved2);
KVX_API int32_t KVX_EnableDenoise(int32_t flag);
KVX_API int32_t KVX_EnableVignetting(int32_t flag);

// Media support: 1 when the media library can play the file at the NUL-terminated UTF-16 path.
KVX_API int32_t KVX_IsMediaSupport(const char16_t* path);

// The virtual camera: its device name into `buffer` of `capacity` UTF-16 code units, and the
// number of applications connected to it. Both work without an engine.
KVX_API int32_t KVX_GetVDName(char16_t* buffer, uintptr_t capacity);
KVX_API int32_t KVX_GetAppConnNum();

/* uKvxCoreLib: naming a source (a webcam, a media file, a still picture) and listing webcams.
 *
 * A host selects a source with KVX_SelectSource(&kind, &descriptor):
 *   - a media file or a picture: a SourceDescriptor with only `path` filled (every other byte
 *     is ignored); KvxDescriptorFromUtf8Path (KvxHelpers.h) clears one and writes the path;
 *   - a webcam: one of the descriptors KVX_EnumDev fills, handed back unchanged (all 1048
 *     bytes name the device).
 *
 * SPDX-License-Identifier: MIT
 * Copyright (c) 2026-2027 uKvxCoreLib developers (the LICENSE file; installed as
 * share/doc/uKvxCoreLib/LICENSE)
 */
#ifndef UKVXCORELIB_KVXSOURCE_H
#define UKVXCORELIB_KVXSOURCE_H

#include "KvxPlatform.h"

/* What KVX_SelectSource builds. */
#ifdef __cplusplus
enum SourceKind : int32_t {
#else
typedef int32_t SourceKind;
enum SourceKindValue {
#endif
  kSourceCaptureDevice = 0, /* a webcam, named by a descriptor from KVX_EnumDev */
  kSourceMediaFile = 1,     /* a video (or a one-frame image file) played by the media decoder */
  kSourceStillImage = 2,    /* a picture (JPEG, PNG, BMP, WebP, TIFF, GIF's first frame) */
  kSourceOtherMedia = 3     /* not selectable: what a media file holding neither reports */
};

/* UTF-16 code units in a descriptor's path, the terminator included. */
#define KVX_SOURCE_PATH_CAPACITY 260
KVX_CONSTANT(size_t, kSourcePathCapacity, KVX_SOURCE_PATH_CAPACITY)

/* Names one source; 1048 bytes on every target. */
typedef struct SourceDescriptor {
  uint8_t deviceArea[520];                  /*    0  a webcam's identity: see KvxDeviceArea */
  KvxChar16 path[KVX_SOURCE_PATH_CAPACITY]; /*  520  file path: NUL-terminated UTF-16, at most
                                                      259 units before the terminator */
  uint8_t deviceTail[8];                    /* 1040  the capture layer's; zero */
} SourceDescriptor;

KVX_STATIC_ASSERT(offsetof(SourceDescriptor, path) == 520, source_descriptor_path)
KVX_STATIC_ASSERT(offsetof(SourceDescriptor, deviceTail) == 1040, source_descriptor_tail)
KVX_STATIC_ASSERT(sizeof(SourceDescriptor) == 1048, source_descriptor_size)

/* The deviceArea of a descriptor that KVX_EnumDev filled: the device node and its name, each
 * NUL-terminated UTF-16 (the name may have been cut to fit). Copy the 520 bytes into one of
 * these to read them (KvxDeviceAreaOf in KvxHelpers.h); the library opens only the video
 * capture nodes it listed ("/dev/videoN"; on Windows device links "\\?\...") and its built-in
 * test pattern, whatever the bytes say. A Windows device link longer than the field is listed
 * by its first 110 units, "~" and 16 hex digits that name the whole link. */
typedef struct KvxDeviceArea {
  KvxChar16 devicePath[128]; /*   0  "/dev/video0", "\\?\usb#...", or "nimbrel:test-pattern" */
  KvxChar16 deviceName[132]; /* 256  the device's own name, for display */
} KvxDeviceArea;

KVX_STATIC_ASSERT(offsetof(KvxDeviceArea, deviceName) == 256, device_area_name)
KVX_STATIC_ASSERT(sizeof(KvxDeviceArea) == 520, device_area_size)

/* The 8-byte selector of KVX_GetDevNum and KVX_EnumDev: which devices to list. Bytes 0..3
 * are a little-endian category, bytes 4..7 are ignored. All zero lists the video capture
 * devices, the only category. */
typedef struct KvxDeviceSelector {
  uint32_t category; /* kDeviceCategoryVideoCapture */
  uint32_t reserved; /* ignored; 0 */
} KvxDeviceSelector;

KVX_STATIC_ASSERT(sizeof(KvxDeviceSelector) == 8, device_selector_size)

KVX_CONSTANT(uint32_t, kDeviceCategoryVideoCapture, 0)

/* The host callback of KVX_SetGraphEventCallback, handed to every webcam source selected
 * afterwards. It is called with the event code, two zero parameters and the window handle the
 * host gave KVX_Initialize, on the library's worker thread (the one reading frames), outside
 * the library's locks. It should return promptly; the synchronous exports (KVX_Run, KVX_Stop,
 * KVX_SelectSource, ...) do nothing when called from that thread. */
typedef void (*KvxGraphEventCallback)(int32_t eventCode, intptr_t param1, intptr_t param2, uintptr_t window);

/* The webcam went away (unplugged). Its reads fail from then on, so playback stops as at the
 * end of a stream. Select the device again once it is back. */
KVX_CONSTANT(int32_t, kGraphEventDeviceLost, 1)

#endif /* UKVXCORELIB_KVXSOURCE_H */

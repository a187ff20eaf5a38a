/* uKvxCoreLib: small inline helpers for hosts, C hosts above all.
 *
 *   KvxUtf8ToUtf16, KvxUtf16ToUtf8     text conversions for paths and names (well-formed
 *                                      text only; nothing is ever cut to fit)
 *   KvxDescriptorFromUtf8Path          a SourceDescriptor for a media file or a picture
 *   KvxDeviceAreaOf                    a listed webcam's node and name
 *   KvxInitImage                       host memory as an image (for KVX_DoSnapShot)
 *
 * Plain functions of their arguments: any thread, no library call.
 *
 * SPDX-License-Identifier: MIT
 * Copyright (c) 2026-2027 uKvxCoreLib developers (the LICENSE file; installed as
 * share/doc/uKvxCoreLib/LICENSE)
 */
#ifndef UKVXCORELIB_KVXHELPERS_H
#define UKVXCORELIB_KVXHELPERS_H

#include <string.h>

#include "KvxImage.h"
#include "KvxPlatform.h"
#include "KvxSource.h"

/* NUL-terminated UTF-8 `text` into `out` as NUL-terminated UTF-16; `capacity` counts units,
 * the terminator included. Returns the units written before the terminator, or -1 (with an
 * empty text in `out` when it has room) for a null pointer, no room, ill-formed UTF-8
 * (overlong forms, surrogates, values past U+10FFFF, a cut sequence) or a text that does not
 * fit. */
static inline int32_t KvxUtf8ToUtf16(const char* text, KvxChar16* out, size_t capacity) {
  const unsigned char* s = (const unsigned char*)text;
  size_t n = 0;
  if (out == NULL || capacity == 0) return -1;
  out[0] = 0;
  if (text == NULL) return -1;
  if (capacity > INT32_MAX) capacity = INT32_MAX;
  while (*s != 0) {
    uint32_t c = *s++;
    uint32_t least = 0;
    int more = 0;
    if (c >= 0xF0 && c <= 0xF7) {
      c &= 0x07;
      more = 3;
      least = 0x10000;
    } else if (c >= 0xE0 && c <= 0xEF) {
      c &= 0x0F;
      more = 2;
      least = 0x800;
    } else if (c >= 0xC0 && c <= 0xDF) {
      c &= 0x1F;
      more = 1;
      least = 0x80;
    } else if (c >= 0x80) {
      out[0] = 0;
      return -1;
    }
    for (; more > 0; --more, ++s) {
      if ((*s & 0xC0) != 0x80) { /* a continuation byte is missing (the terminator too) */
        out[0] = 0;
        return -1;
      }
      c = (c << 6) | (uint32_t)(*s & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || n + (c >= 0x10000 ? 2 : 1) >= capacity) {
      out[0] = 0;
      return -1;
    }
    if (c >= 0x10000) {
      out[n++] = (KvxChar16)(0xD800 + ((c - 0x10000) >> 10));
      out[n++] = (KvxChar16)(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out[n++] = (KvxChar16)c;
    }
  }
  out[n] = 0;
  return (int32_t)n;
}

/* UTF-16 `text` of at most `capacity` units (it ends earlier at a NUL) into `out` as
 * NUL-terminated UTF-8 of at most `outSize` bytes, the terminator included. Returns the bytes
 * written before the terminator, or -1 (with an empty text in `out` when it has room) for a
 * null pointer, no room, a lone surrogate or a text that does not fit. */
static inline int32_t KvxUtf16ToUtf8(const KvxChar16* text, size_t capacity, char* out, size_t outSize) {
  size_t i = 0;
  size_t n = 0;
  if (out == NULL || outSize == 0) return -1;
  out[0] = 0;
  if (text == NULL) return -1;
  if (outSize > INT32_MAX) outSize = INT32_MAX;
  while (i < capacity && text[i] != 0) {
    uint32_t c = text[i++];
    size_t bytes;
    if (c >= 0xD800 && c <= 0xDBFF && i < capacity && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t)(text[i++] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out[0] = 0;
      return -1;
    }
    bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (n + bytes >= outSize) {
      out[0] = 0;
      return -1;
    }
    if (bytes == 1) {
      out[n++] = (char)c;
    } else {
      size_t k;
      out[n] = (char)((bytes == 2 ? 0xC0 : bytes == 3 ? 0xE0 : 0xF0) | (c >> (6 * (bytes - 1))));
      for (k = 1; k < bytes; ++k) out[n + k] = (char)(0x80 | ((c >> (6 * (bytes - 1 - k))) & 0x3F));
      n += bytes;
    }
  }
  out[n] = 0;
  return (int32_t)n;
}

/* Clears all 1048 bytes of `descriptor` and writes `utf8Path` into its path, ready for
 * KVX_SelectSource with kSourceMediaFile or kSourceStillImage (or KVX_IsMediaSupport with
 * descriptor->path). Returns 1, or 0 with the descriptor all zero for a null pointer, an empty
 * path, ill-formed UTF-8 or a path longer than 259 UTF-16 units. */
static inline int KvxDescriptorFromUtf8Path(SourceDescriptor* descriptor, const char* utf8Path) {
  if (descriptor == NULL) return 0;
  memset(descriptor, 0, sizeof(*descriptor));
  return utf8Path != NULL && utf8Path[0] != 0 &&
         KvxUtf8ToUtf16(utf8Path, descriptor->path, KVX_SOURCE_PATH_CAPACITY) > 0;
}

/* The device node and name of a descriptor that KVX_EnumDev filled (a copy: the bytes of
 * deviceArea are not a KvxDeviceArea object of their own). Convert either field with
 * KvxUtf16ToUtf8(area.deviceName, 132, ...). */
static inline KvxDeviceArea KvxDeviceAreaOf(const SourceDescriptor* descriptor) {
  KvxDeviceArea area;
  memset(&area, 0, sizeof(area));
  if (descriptor != NULL) memcpy(&area, descriptor->deviceArea, sizeof(area));
  return area;
}

/* Describes `height` rows of `width` pixels of 4 bytes (B, G, R, X) at `pixels`, `stride`
 * bytes apart, in `image` and its pixel header `header` (both the caller's, and both must stay
 * valid while the library uses the image). `topRowFirst` non-zero: the first row in memory is
 * the top of the picture (as PNG and PPM files store it); 0: the bottom (the library's own
 * order). Every other word is set as the library sets its own images. */
static inline void KvxInitImage(ImageDescriptor* image, PixelHeader* header, void* pixels, int32_t width,
                                int32_t height, int32_t stride, int topRowFirst) {
  if (image == NULL || header == NULL) return;
  memset(header, 0, sizeof(*header));
  header->rowOrderTag = topRowFirst ? 0 : kBottomUpTag;
  header->stride = stride;
  header->pixels = (uint8_t*)pixels;
  header->width = width;
  header->height = height;
  header->bytesPerPixel = 4;
  memset(image, 0, sizeof(*image));
  image->layout0 = 1;
  image->formatTag = kDefaultFormatTag;
  image->layoutFlag = 1;
  image->width = width;
  image->height = height;
  image->displayWidth = width;
  image->displayHeight = height;
  image->pixelHeader = header;
}

#endif /* UKVXCORELIB_KVXHELPERS_H */

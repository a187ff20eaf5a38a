/* uKvxCoreLib: images as the library, the host and its effects see them.
 *
 * An image is an ImageDescriptor (eleven words) pointing at a PixelHeader (where the pixels
 * are and how they are stored). The library's own images have 4 bytes a pixel (blue, green,
 * red and a fourth byte without meaning), stride = width x 4, rows stored bottom-up
 * (rowOrderTag = kBottomUpTag).
 *
 * Words are 32-bit little-endian; the pointer fields are pointer-sized, so on a 32-bit target
 * the records are exactly 44 and 28 bytes and on a 64-bit target the fields after a pointer
 * move by 4 (the offsets are given for both).
 *
 * A host describes memory of its own with KvxInitImage (KvxHelpers.h).
 *
 * SPDX-License-Identifier: MIT
 * Copyright (c) 2026-2027 uKvxCoreLib developers (the LICENSE file; installed as
 * share/doc/uKvxCoreLib/LICENSE)
 */
#ifndef UKVXCORELIB_KVXIMAGE_H
#define UKVXCORELIB_KVXIMAGE_H

#include "KvxPlatform.h"

/* rowOrderTag: the first stored row is the picture's bottom row. */
KVX_CONSTANT(uint32_t, kBottomUpTag, 0xabcdef03u)
/* formatTag of an image laid out by the library or described by KvxInitImage. */
KVX_CONSTANT(uint32_t, kDefaultFormatTag, 0xabcdef0eu)

/* Where and how the pixels of one image are stored. Offsets: 32-bit / 64-bit. */
typedef struct PixelHeader {
  uint32_t rowOrderTag;   /*  0 /  0  kBottomUpTag: stored bottom row first; 0: top row first */
  int32_t stride;         /*  4 /  4  bytes from the start of one stored row to the next (> 0) */
  uint8_t* pixels;        /*  8 /  8  the first stored row; null: no pixels */
  int32_t width;          /* 12 / 16  pixels */
  int32_t height;         /* 16 / 20  pixels */
  int32_t headerReserved; /* 20 / 24  0 */
  int32_t bytesPerPixel;  /* 24 / 28  4 (B, G, R, X); sources may store 3 (B, G, R) or 2 (YUYV) */
} PixelHeader;

/* One image: its size, its display aspect and its pixel header. Offsets: 32-bit / 64-bit. */
typedef struct ImageDescriptor {
  int32_t layout0;          /*  0  1 */
  int32_t layout1;          /*  4  0 */
  uint32_t formatTag;       /*  8  kDefaultFormatTag (the media decoder writes its own code) */
  int32_t layout3;          /* 12  0 */
  int32_t layout4;          /* 16  0 */
  int32_t layoutFlag;       /* 20  1: 4 bytes a pixel laid out by the library; 0: by a source */
  int32_t width;            /* 24  pixels */
  int32_t height;           /* 28  pixels; written positive, read as its absolute value */
  int32_t displayWidth;     /* 32  display aspect, horizontal term (0: the width) */
  int32_t displayHeight;    /* 36  display aspect, vertical term (0: the height) */
  PixelHeader* pixelHeader; /* 40  the pixel header; null: no image */
} ImageDescriptor;

KVX_STATIC_ASSERT(offsetof(PixelHeader, stride) == 4, pixel_header_stride)
KVX_STATIC_ASSERT(offsetof(PixelHeader, pixels) == 8, pixel_header_pixels)
KVX_STATIC_ASSERT(offsetof(PixelHeader, width) == 8 + sizeof(void*), pixel_header_width)
KVX_STATIC_ASSERT(offsetof(PixelHeader, height) == 12 + sizeof(void*), pixel_header_height)
KVX_STATIC_ASSERT(offsetof(PixelHeader, headerReserved) == 16 + sizeof(void*), pixel_header_reserved)
KVX_STATIC_ASSERT(offsetof(PixelHeader, bytesPerPixel) == 20 + sizeof(void*), pixel_header_depth)
KVX_STATIC_ASSERT(sizeof(PixelHeader) == (sizeof(void*) == 4 ? 28 : 32), pixel_header_size)
KVX_STATIC_ASSERT(offsetof(ImageDescriptor, layout1) == 4, image_descriptor_layout1)
KVX_STATIC_ASSERT(offsetof(ImageDescriptor, formatTag) == 8, image_descriptor_format)
KVX_STATIC_ASSERT(offsetof(ImageDescriptor, layout3) == 12, image_descriptor_layout3)
KVX_STATIC_ASSERT(offsetof(ImageDescriptor, layout4) == 16, image_descriptor_layout4)
KVX_STATIC_ASSERT(offsetof(ImageDescriptor, layoutFlag) == 20, image_descriptor_flag)
KVX_STATIC_ASSERT(offsetof(ImageDescriptor, width) == 24, image_descriptor_width)
KVX_STATIC_ASSERT(offsetof(ImageDescriptor, height) == 28, image_descriptor_height)
KVX_STATIC_ASSERT(offsetof(ImageDescriptor, displayWidth) == 32, image_descriptor_display_width)
KVX_STATIC_ASSERT(offsetof(ImageDescriptor, displayHeight) == 36, image_descriptor_display_height)
KVX_STATIC_ASSERT(offsetof(ImageDescriptor, pixelHeader) == 40, image_descriptor_header)
KVX_STATIC_ASSERT(sizeof(ImageDescriptor) == (sizeof(void*) == 4 ? 44 : 48), image_descriptor_size)

#endif /* UKVXCORELIB_KVXIMAGE_H */

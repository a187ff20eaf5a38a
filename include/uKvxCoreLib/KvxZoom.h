/* uKvxCoreLib: the digital zoom rectangle of KVX_SetDigitalZoom.
 *
 * SPDX-License-Identifier: MIT
 * Copyright (c) 2026-2027 uKvxCoreLib developers (the LICENSE file; installed as
 * share/doc/uKvxCoreLib/LICENSE)
 */
#ifndef UKVXCORELIB_KVXZOOM_H
#define UKVXCORELIB_KVXZOOM_H

#include "KvxPlatform.h"

/* The part of the picture to show, in a reference frame 320 wide and 240 high whatever the
 * real size; right and bottom are exclusive, top counts from the top of the picture.
 * 0, 0, 320, 240 is no zoom; 80, 60, 240, 180 is a twofold zoom on the centre. A rectangle
 * 320 wide turns the zoom off whatever its height. The width and height set the scale each on
 * its own (a rectangle of another shape than 4:3 stretches the picture). A rectangle may reach
 * beyond the frame (negative edges, or past 320 or 240): the part of the picture inside it is
 * stretched over the whole output. One with no part inside the frame, or of no width or no
 * height, is refused (KVX_SetDigitalZoom answers E_FAIL). */
typedef struct ZoomRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} ZoomRect;

KVX_STATIC_ASSERT(sizeof(ZoomRect) == 16, zoom_rect_size)

#endif /* UKVXCORELIB_KVXZOOM_H */

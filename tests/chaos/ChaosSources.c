/* The chaos host's sources: the paths it names (real and damaged clips and pictures, missing
 * files, a folder, /dev/zero, a FIFO, unterminated and invalid UTF-16), the descriptors it
 * builds from them and from the device list, and the draws that select sources, ask whether a
 * file plays and list devices. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/chaos/ChaosHost.h"

/* A path the fixtures folder holds (or a system path), by name. */
typedef struct ChaosPath {
  const char* name;
  const char* file; /* under the fixtures folder; absolute when it starts with '/' */
} ChaosPath;

/* The runner (run-chaos.sh) makes every fixture named here; the hostile ones with the
 * fixtures tool (ChaosFixtures.cpp). */
static const ChaosPath kPaths[] = {
    {"missing", "missing.mp4"},
    {"folder", "folder"},
    {"dev-zero", "/dev/zero"},
    {"fifo", "fifo"},
    {"proc-file", "/proc/self/status"},
    {"empty-file", "empty.bin"},
    {"empty-path", ""},
    {"relative", "clip.mp4"}, /* as given, relative to the working folder */
    {"unterminated", NULL},
    {"invalid-utf16", NULL},
    {"clip", "clip.mp4"},
    {"clip-avi", "clip.avi"},
    {"odd-clip", "odd.mp4"},
    {"unicode-clip", "cl\xc3\xafp-\xe5\x90\x8d\xe5\x89\x8d.mp4"},
    {"damaged-clip", "damaged.mp4"},
    {"playlist", "list.m3u8"},
    {"picture-jpg", "picture.jpg"},
    {"picture-png", "picture.png"},
    {"large-picture", "large.jpg"},
    {"damaged-picture", "damaged.jpg"},
    {"many-scans", "many-scans.jpg"},
    {"many-scans-5760", "many-scans-5760.jpg"},
    {"cmyk", "cmyk.jpg"},
    {"ycck", "ycck.jpg"},
    {"huge-header", "huge-header.png"},
    {"flat-9000", "flat-9000.png"},
    {"interlaced-6000", "interlaced-6000.png"},
    {"turned-clip", "turned.mp4"},
    {"late-clip", "late.mkv"},
};
enum { kPathCount = sizeof(kPaths) / sizeof(kPaths[0]) };

size_t ChaosPathCount(void) { return kPathCount; }

static size_t PathIndex(const char* name) {
  for (size_t i = 0; i < kPathCount; ++i) {
    if (strcmp(kPaths[i].name, name) == 0) return i;
  }
  abort(); /* a name not in the table is a mistake of this program */
}
const char* ChaosPathName(size_t i) { return kPaths[i].name; }

bool ChaosUtf16(KvxChar16* out, size_t units, const char* text) {
  const unsigned char* s = (const unsigned char*)text;
  size_t n = 0;
  while (*s != 0) {
    uint32_t c = *s++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more > 0) c &= 0x3Fu >> more;
    for (; more > 0 && (*s & 0xC0) == 0x80; --more) c = (c << 6) | (*s++ & 0x3Fu);
    if (c >= 0x10000) {
      if (n + 2 >= units) return false;
      out[n++] = (KvxChar16)(0xD800 + ((c - 0x10000) >> 10));
      out[n++] = (KvxChar16)(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      if (n + 1 >= units) return false;
      out[n++] = (KvxChar16)c;
    }
  }
  out[n] = 0;
  return true;
}

/* Writes path `index` into a field of `units` code units, the rest zero. An unterminated path
 * fills the whole field. */
static void FillPath(size_t index, KvxChar16* field, size_t units) {
  memset(field, 0, units * sizeof(KvxChar16));
  const ChaosPath* p = &kPaths[index];
  if (strcmp(p->name, "unterminated") == 0) {
    for (size_t i = 0; i < units; ++i) field[i] = u'a';
    return;
  }
  char text[1024];
  if (strcmp(p->name, "invalid-utf16") == 0) {
    snprintf(text, sizeof(text), "%s/bad", chaosFixtures);
    if (!ChaosUtf16(field, units, text)) return;
    size_t n = 0;
    while (field[n] != 0) ++n;
    const KvxChar16 tail[] = {0xD800, u'x', 0xDC01, u'.', u'm', u'p', u'4', 0};
    if (n + sizeof(tail) / sizeof(tail[0]) <= units) memcpy(field + n, tail, sizeof(tail));
    return;
  }
  if (p->file[0] == '/' || strcmp(p->name, "relative") == 0 || p->file[0] == '\0') {
    snprintf(text, sizeof(text), "%s", p->file);
  } else {
    snprintf(text, sizeof(text), "%s/%s", chaosFixtures, p->file);
  }
  ChaosUtf16(field, units, text);
}

/* ---- Selecting files --------------------------------------------------------------------- */

void ChaosDrawSelectFile(ChaosThread* t, int variant) {
  const int32_t kind = variant >> 8;
  SourceDescriptor* d = malloc(sizeof(*d));
  if (d == NULL) return;
  /* The parts a file source does not read hold garbage, as a careless host leaves them. */
  for (size_t i = 0; i < sizeof(d->deviceArea); ++i) d->deviceArea[i] = (uint8_t)ChaosNext(&t->random);
  for (size_t i = 0; i < sizeof(d->deviceTail); ++i) d->deviceTail[i] = (uint8_t)ChaosNext(&t->random);
  FillPath((size_t)(variant & 0xFF), d->path, KVX_SOURCE_PATH_CAPACITY);
  CHAOS_CALL(t, KVX_SelectSource, &kind, d);
  free(d);
}

void ChaosDrawIsMediaSupport(ChaosThread* t, int variant) {
  if (variant < 0) {
    CHAOS_CALL(t, KVX_IsMediaSupport, NULL);
    return;
  }
  KvxChar16 field[KVX_SOURCE_PATH_CAPACITY];
  FillPath((size_t)variant, field, KVX_SOURCE_PATH_CAPACITY);
  /* On the heap at its exact length, so that reading one unit too far is a fault. */
  size_t units = 0;
  while (units < KVX_SOURCE_PATH_CAPACITY && field[units] != 0) ++units;
  if (units < KVX_SOURCE_PATH_CAPACITY) ++units; /* the terminator */
  KvxChar16* path = malloc(units * sizeof(KvxChar16));
  if (path == NULL) return;
  memcpy(path, field, units * sizeof(KvxChar16));
  CHAOS_CALL(t, KVX_IsMediaSupport, path);
  free(path);
}

void ChaosDrawSelectOdd(ChaosThread* t, int variant) {
  SourceDescriptor d;
  memset(&d, 0, sizeof(d));
  FillPath(PathIndex("clip"), d.path, KVX_SOURCE_PATH_CAPACITY);
  int32_t kind = kSourceMediaFile;
  switch (variant) {
    case 0:
      CHAOS_CALL(t, KVX_SelectSource, NULL, &d);
      break;
    case 1:
      CHAOS_CALL(t, KVX_SelectSource, &kind, NULL);
      break;
    default:
      do kind = ChaosHostileInt(&t->random);
      while (kind >= 0 && kind <= 2);
      CHAOS_CALL(t, KVX_SelectSource, &kind, &d);
      break;
  }
}

/* ---- Capture devices --------------------------------------------------------------------- */

/* The capture proxy's part of a descriptor: the device node, then its name (UTF-16). */
enum { kDevicePathUnits = 128 };

/* The last device list this thread was given, for selections of listed devices. */
static _Thread_local SourceDescriptor listed[4];
static _Thread_local int listedCount;

static void SetDevicePath(SourceDescriptor* d, const char* path) {
  memset(d, 0, sizeof(*d));
  ChaosUtf16((KvxChar16*)(void*)d->deviceArea, kDevicePathUnits, path);
}

void ChaosDrawSelectCapture(ChaosThread* t, int variant) {
  SourceDescriptor d;
  const int32_t kind = kSourceCaptureDevice;
  switch (variant) {
    case 0: /* a device from the list */
      if (listedCount == 0) ChaosDrawEnumerate(t, kEnumerateFullList);
      if (listedCount == 0) return;
      d = listed[ChaosBelow(&t->random, (uint32_t)listedCount)];
      break;
    case 1:
      SetDevicePath(&d, "nimbrel:test-pattern");
      break;
    case 2: /* a node path that tries to leave /dev */
      SetDevicePath(&d, ChaosChance(&t->random, 50) ? "/dev/video0/../../etc/passwd" : "/etc/passwd");
      break;
    case 3:
      memset(&d, 0, sizeof(d));
      break;
    default: /* garbage everywhere, the device path unterminated */
      for (size_t i = 0; i < sizeof(d); ++i) ((uint8_t*)&d)[i] = (uint8_t)ChaosNext(&t->random);
      for (size_t i = 0; i < kDevicePathUnits; ++i) ((KvxChar16*)(void*)d.deviceArea)[i] |= 1;
      break;
  }
  CHAOS_CALL(t, KVX_SelectSource, &kind, &d);
}

/* ---- Enumeration -------------------------------------------------------------------------- */

void ChaosDrawEnumerate(ChaosThread* t, int variant) {
  uint8_t selector[8] = {0};
  if (ChaosChance(&t->random, 20)) {
    for (size_t i = 0; i < sizeof(selector); ++i) selector[i] = (uint8_t)ChaosNext(&t->random);
  } else if (ChaosChance(&t->random, 20)) {
    selector[4] = 0xFF; /* reserved bytes, ignored */
  }
  int32_t count = 0;
  switch (variant) {
    case 0:
      CHAOS_CALL(t, KVX_GetDevNum, NULL);
      break;
    case 1:
      CHAOS_CALL(t, KVX_GetDevNum, selector);
      break;
    case 2:
      CHAOS_CALL(t, KVX_EnumDev, NULL, &count, 0);
      CHAOS_CALL(t, KVX_EnumDev, selector, NULL, 0);
      break;
    case 3:
      CHAOS_CALL(t, KVX_EnumDev, selector, &count, 0);
      break; /* the number only */
    case 5:
      count = ChaosChance(&t->random, 50) ? -1 : INT32_MIN;
      CHAOS_CALL(t, KVX_EnumDev, selector, &count, 0);
      break;
    case 6: /* a count but no list */
      count = 1 + (int32_t)ChaosBelow(&t->random, 8);
      CHAOS_CALL(t, KVX_EnumDev, selector, &count, 0);
      break;
    default: { /* a list of 0 to 4 records, its capacity told truly */
      const int32_t capacity = variant == kEnumerateFullList ? 4 : (int32_t)ChaosBelow(&t->random, 5);
      SourceDescriptor* list = capacity > 0 ? malloc((size_t)capacity * sizeof(SourceDescriptor)) : NULL;
      if (capacity > 0 && list == NULL) return;
      count = capacity;
      if (list != NULL) memset(list, 0xA5, (size_t)capacity * sizeof(SourceDescriptor));
      const int32_t r = CHAOS_CALL(t, KVX_EnumDev, selector, &count, (uintptr_t)list);
      if (r >= 0 && list != NULL && count > 0 && count <= capacity) {
        listedCount = count < 4 ? count : 4;
        memcpy(listed, list, (size_t)listedCount * sizeof(SourceDescriptor));
      }
      free(list);
      break;
    }
  }
}

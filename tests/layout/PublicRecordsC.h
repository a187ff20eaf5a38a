/* Sizes and offsets of the public records as the C compiler saw them (PublicRecordsC.c). */
#ifndef KVX_TESTS_PUBLICRECORDSC_H
#define KVX_TESTS_PUBLICRECORDSC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PublicRecordEntry {
  const char* name;
  size_t value;
} PublicRecordEntry;

const PublicRecordEntry* PublicRecordsC(size_t* count);

#ifdef __cplusplus
}
#endif

#endif

/* The two functions of <string.h> the header set calls, for a host built without any C
 * library's headers (MsvcHost.c, compiled in clang's MSVC mode against nothing but the header
 * set); the host defines them. */
#ifndef KVX_TEST_FREESTANDING_STRING_H
#define KVX_TEST_FREESTANDING_STRING_H

#include <stddef.h>

void* memset(void* to, int value, size_t count);
void* memcpy(void* to, const void* from, size_t count);

#endif

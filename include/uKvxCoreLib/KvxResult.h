/* uKvxCoreLib: result codes.
 *
 * Exports answer 32-bit signed codes in the manner of COM: zero or positive is success,
 * negative is failure. Test the sign (KVX_SUCCEEDED, KVX_FAILED); compare with a code only
 * where the export's documentation names it. A negative code not listed here is a code of a
 * source or outside component, passed on unchanged.
 *
 * The codes shared with Windows keep their Windows names and values; each is defined only
 * when <windows.h> has not already defined it (the values are the same), so on Windows
 * include <windows.h> first.
 *
 * SPDX-License-Identifier: MIT
 * Copyright (c) 2026-2027 uKvxCoreLib developers (the LICENSE file; installed as
 * share/doc/uKvxCoreLib/LICENSE)
 */
#ifndef UKVXCORELIB_KVXRESULT_H
#define UKVXCORELIB_KVXRESULT_H

#include "KvxPlatform.h"

#define KVX_SUCCEEDED(result) ((int32_t)(result) >= 0)
#define KVX_FAILED(result) ((int32_t)(result) < 0)

#ifndef S_OK
#define S_OK ((int32_t)0x00000000) /* success */
#endif
#ifndef S_FALSE
#define S_FALSE ((int32_t)0x00000001) /* success, with nothing to do or nothing held */
#endif
#ifndef E_NOTIMPL
#define E_NOTIMPL ((int32_t)0x80004001) /* the operation does not exist here (a settings dialog) */
#endif
#ifndef E_POINTER
#define E_POINTER ((int32_t)0x80004003) /* a pointer the call needs is null or unusable */
#endif
#ifndef E_FAIL
#define E_FAIL ((int32_t)0x80004005) /* no engine, a missing object, or a failed step */
#endif
#ifndef E_OUTOFMEMORY
#define E_OUTOFMEMORY ((int32_t)0x8007000E) /* a buffer or list is too small; or no memory */
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG ((int32_t)0x80070057) /* a value the call cannot use */
#endif
#ifndef E_NOT_SUFFICIENT_BUFFER
#define E_NOT_SUFFICIENT_BUFFER ((int32_t)0x8007007A) /* a text buffer too small for its text */
#endif

/* A synchronous call stopped waiting before the library's worker thread answered; the
 * command stays queued (or running) and is carried out later. */
#define E_ENGINE_TIMEOUT ((int32_t)0x89000203)

/* Codes of the capture devices (webcams), passed on by KVX_SelectSource. */
#define KVX_E_NO_DEVICE ((int32_t)0x80070002)      /* the descriptor names no capture device */
#define KVX_E_ACCESS_DENIED ((int32_t)0x80070005)  /* the device exists; this user may not open it */
#define KVX_E_FORMAT_REFUSED ((int32_t)0x80070032) /* the device refused the chosen format */
#define KVX_E_DEVICE_LOST ((int32_t)0x8007048F)    /* the device went away (unplugged) */
#define KVX_E_DEVICE_TIMEOUT ((int32_t)0x800705B4) /* no frame came from the device in 2 s */

#endif /* UKVXCORELIB_KVXRESULT_H */

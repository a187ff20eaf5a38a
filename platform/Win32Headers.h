// The one way files of the Win32 layer and the Windows adapters include <windows.h>: the
// system's HRESULT (a long) and its result macros are kept under other names, so that the
// system's own int32 HRESULT and result constants of platform/Result.h stand beside them.
// Include this before any other header of ours in a Win32 file; a file that uses Media
// Foundation defines KVX_WIN32_MEDIA_FOUNDATION first, so that its headers are read here too.
#pragma once

#ifndef _WIN32
#error "Win32Headers.h is for Windows builds only"
#endif

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

// <windows.h> before the headers that build on it.
// clang-format off
#define HRESULT WinHRESULT
#include <windows.h>
#include <objbase.h>
#ifdef KVX_WIN32_MEDIA_FOUNDATION
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#endif
#undef HRESULT
// clang-format on

#undef S_OK
#undef S_FALSE
#undef E_FAIL
#undef E_POINTER
#undef E_NOTIMPL
#undef E_INVALIDARG
#undef E_OUTOFMEMORY
#undef E_NOT_SUFFICIENT_BUFFER

#include "platform/Result.h"

// A result of a Windows call, as the system's int32 code (the same bits).
[[nodiscard]] inline HRESULT FromWinHResult(WinHRESULT r) { return static_cast<HRESULT>(r); }

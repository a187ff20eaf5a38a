/* uKvxCoreLib: what every other header of the kit builds on.
 *
 * The headers compile as C99 and as C++11 or later. In C++ they declare the same records, the
 * exports with C linkage, and the effect interface as a class with virtual slots; in C the
 * effect interface is a table of function pointers (KvxEffect.h).
 *
 * Text in records is UTF-16 (KvxChar16): char16_t in C++, uint16_t in C, the same bytes.
 *
 * SPDX-License-Identifier: MIT
 * Copyright (c) 2026-2027 uKvxCoreLib developers (the LICENSE file; installed as
 * share/doc/uKvxCoreLib/LICENSE)
 */
#ifndef UKVXCORELIB_KVXPLATFORM_H
#define UKVXCORELIB_KVXPLATFORM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
typedef char16_t KvxChar16;
#else
typedef uint16_t KvxChar16;
#endif

/* KVX_API marks the 32 exported functions: C linkage, visible from the shared library. */
#ifdef __cplusplus
#define KVX_EXTERN_C extern "C"
#else
#define KVX_EXTERN_C extern
#endif
#if defined(__GNUC__) && !defined(_WIN32)
#define KVX_VISIBLE __attribute__((visibility("default")))
#else
#define KVX_VISIBLE
#endif
#define KVX_API KVX_EXTERN_C KVX_VISIBLE

/* The calling convention of the effect slots: the one a C++ compiler uses for member
 * functions, so that a C table and a C++ object are called alike. Only 32-bit Windows
 * differs from the plain C convention (thiscall: the object in ECX, the other arguments on
 * the stack, removed by the callee). A C host writes each slot function as
 *
 *   KVX_EXTENSION static int32_t KVX_EFFECT_CALL GetFlags(EffectObject* self KVX_EFFECT_PAD)
 *
 * and the macros give it that convention with every compiler:
 *   - GCC and clang for mingw: thiscall itself (-pedantic warns about thiscall outside a
 *     class; KVX_EXTENSION before the definition silences it);
 *   - MSVC (and clang-cl), whose thiscall exists only for member functions: fastcall, whose
 *     first two arguments go in ECX and EDX, with KVX_EFFECT_PAD a second parameter that only
 *     takes EDX; the object is then in ECX and the rest on the stack as thiscall has them.
 * Elsewhere all three are empty. A C++ effect derived from EffectObject needs none of them. */
#if defined(_WIN32) && defined(__i386__) && defined(__GNUC__)
#define KVX_EFFECT_CALL __attribute__((thiscall))
#define KVX_EFFECT_PAD
#define KVX_EXTENSION __extension__
#elif defined(_MSC_VER) && defined(_M_IX86)
#define KVX_EFFECT_CALL __fastcall
#ifdef __clang__
#define KVX_EFFECT_PAD , __attribute__((unused)) int kvxEdxPad
#else
#define KVX_EFFECT_PAD , int kvxEdxPad
#endif
#define KVX_EXTENSION
#else
#define KVX_EFFECT_CALL
#define KVX_EFFECT_PAD
#define KVX_EXTENSION
#endif

/* A named constant: inline constexpr in C++17, constexpr before, a static const object in C
 * (usable in expressions, not in case labels or array bounds). */
#if defined(__cplusplus) && __cplusplus >= 201703L
#define KVX_CONSTANT(type, name, value) inline constexpr type name = (value);
#elif defined(__cplusplus)
#define KVX_CONSTANT(type, name, value) constexpr type name = (value);
#else
#define KVX_CONSTANT(type, name, value) static const type name = (value);
#endif

/* A size or offset checked when the header is compiled, in C99 too. */
#if defined(__cplusplus)
#define KVX_STATIC_ASSERT(condition, name) static_assert(condition, #name);
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define KVX_STATIC_ASSERT(condition, name) _Static_assert(condition, #name);
#else
#define KVX_STATIC_ASSERT(condition, name) typedef char kvx_static_assert_##name[(condition) ? 1 : -1];
#endif

#endif /* UKVXCORELIB_KVXPLATFORM_H */

// Result codes of the system: 32-bit signed values in the manner of COM.
// Zero or positive is success, negative is failure; callers test the sign.
#pragma once

#include <cstdint>

using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
// A synchronous call stopped waiting before the worker answered.
inline constexpr HRESULT E_ENGINE_TIMEOUT = static_cast<HRESULT>(0x89000203u);

inline constexpr bool Succeeded(HRESULT r) { return r >= 0; }
inline constexpr bool Failed(HRESULT r) { return r < 0; }

// Result codes of the system: 32-bit signed values in the manner of COM. Zero or positive is
// success, negative is failure; callers test the sign. The codes are the public header's.
#pragma once

#include <uKvxCoreLib/KvxResult.h>

#include <cstdint>

using HRESULT = int32_t;

inline constexpr bool Succeeded(HRESULT r) { return r >= 0; }
inline constexpr bool Failed(HRESULT r) { return r < 0; }

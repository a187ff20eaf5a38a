// The library's interface as kvxcam sees it, like any host: the public header set (the
// exports, the records a host fills or reads, the effect interface a host implements, the
// result codes), and two UTF-8/UTF-16 conversions over its helpers. Every file of kvxcam
// reaches the library through this header only.
#pragma once

#include <uKvxCoreLib/uKvxCoreLib.h>

#include <string>
#include <string_view>

// UTF-8 to the UTF-16 of the records; false for ill-formed input.
bool ToUtf16(std::string_view in, std::u16string& out);
// UTF-16 text of at most `capacity` units (it ends earlier at a NUL) to UTF-8; false for a lone
// surrogate.
bool ToUtf8(const char16_t* text, size_t capacity, std::string& out);

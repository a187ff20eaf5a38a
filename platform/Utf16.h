// UTF-16 text as the system's records carry it, and its conversion to the UTF-8 that POSIX
// paths use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Length of a NUL-terminated UTF-16 text of at most `capacity` code units including the
// terminator; returns capacity when no terminator lies within it (an unterminated field).
size_t BoundedLength16(const char16_t* text, size_t capacity);

// Conversions; false for ill-formed input (lone surrogates, invalid UTF-8). `out` receives
// what was converted up to the fault.
bool Utf16ToUtf8(std::u16string_view in, std::string& out);
bool Utf8ToUtf16(std::string_view in, std::u16string& out);

// Converts a path field of `capacity` code units: false when it is null, empty, not
// terminated within the field, ill-formed, or holds an embedded NUL after conversion.
bool PathField16ToUtf8(const char16_t* field, size_t capacity, std::string& out);

// Reads a request's JSON body more strictly than JSON itself asks: an object that names a key
// twice is refused (which of the two would count is not for a reader to guess), and so is a
// number beyond the range of a double (1e309), with the field it stands in named.
// Thread: any.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

// False with the reason in words (naming the top-level field where it can) for text that is
// not JSON, repeats a key or holds a number too large.
bool ParseStrictJson(const std::string& text, nlohmann::json* value, std::string* why);

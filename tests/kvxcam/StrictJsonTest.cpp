// Request bodies read strictly: a key given twice and a number beyond a double's range are
// refused, naming where they are.
#include <gtest/gtest.h>

#include "tools/kvxcam/StrictJson.h"

namespace {

struct JsonCase {
  const char* text;
  // Matched as a substring, so the wording around it may change without breaking the test.
  const char* said;  // null: accepted
};

class StrictJsonTest : public ::testing::TestWithParam<JsonCase> {};

TEST_P(StrictJsonTest, AcceptsOrRefusesNamingTheField) {
  nlohmann::json value;
  std::string why;
  const bool ok = ParseStrictJson(GetParam().text, &value, &why);
  if (GetParam().said == nullptr) {
    EXPECT_TRUE(ok) << why;
    // An accepted body must give the same value as the library's own parser; strictness may refuse
    // input but not alter it.
    EXPECT_EQ(value, nlohmann::json::parse(GetParam().text));
  } else {
    EXPECT_FALSE(ok);
    EXPECT_NE(why.find(GetParam().said), std::string::npos) << why;
  }
}

// A key may recur in different objects, such as two array elements or an outer and an inner
// object, but not within one. 1e308 fits a double while 1e309 exceeds its maximum of about
// 1.8e308. A number inside an array is reported under the array's key, and one with no key as held
// by "the body".
INSTANTIATE_TEST_SUITE_P(
    Bodies, StrictJsonTest,
    ::testing::Values(JsonCase{R"({"effect": "gray", "zoom": [1, 2, 3, 4], "o": {"a": 1e308}})", nullptr},
                      JsonCase{R"([{"a": 1}, {"a": 2}])", nullptr},
                      JsonCase{R"({"a": {"b": 1}, "b": 2})", nullptr},
                      JsonCase{R"({"effect": "gray", "effect": "none"})", "\"effect\" is given twice"},
                      JsonCase{R"({"a": {"b": 1, "b": 2}})", "\"b\" is given twice in \"a\""},
                      JsonCase{R"({"brightness": 1e309})", "\"brightness\" holds 1e309"},
                      JsonCase{R"({"effect": "x", "zoom": [0, 0, 1e400, 240]})", "\"zoom\" holds 1e400"},
                      JsonCase{R"({"kind": "device", "index": -1e999})", "\"index\" holds -1e999"},
                      JsonCase{"1e999", "the body holds 1e999"}, JsonCase{R"({"effect": "gray")", "not JSON"},
                      JsonCase{R"({"a": 1} x)", "not JSON"}, JsonCase{"", "not JSON"}));

}  // namespace

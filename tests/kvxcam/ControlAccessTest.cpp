// Who the control page lets in: requests that name this server in their Host header and carry
// the token in the query, the page's cookie or a Bearer header.
#include <gtest/gtest.h>

#include "tools/kvxcam/ControlAccess.h"

namespace {

// Sixty-four characters, the length NewToken gives, and a letter that is also a hex digit.
const std::string kToken(64, 'a');

// One row: the address and port the server listens on, the whole Host header value a request
// brings, and whether it gets in.
struct HostCase {
  const char* address;
  int port;
  const char* host;
  bool allowed;
};

class HostCheckTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostCheckTest, OnlyTheListeningAddressOrLocalhostWithThePort) {
  const HostCase& c = GetParam();
  ControlAccess access(c.address, c.port, kToken);
  EXPECT_EQ(access.HostAllowed(c.host), c.allowed) << c.host;
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostCheckTest,
                         ::testing::Values(HostCase{"127.0.0.1", 8640, "127.0.0.1:8640", true},
                                           HostCase{"127.0.0.1", 8640, "localhost:8640", true},
                                           HostCase{"127.0.0.1", 8640, "LocalHost:8640", true},
                                           HostCase{"127.0.0.1", 8640, "127.0.0.1", false},
                                           HostCase{"127.0.0.1", 8640, "127.0.0.1:8641", false},
                                           HostCase{"127.0.0.1", 8640, "evil.example:8640", false},
                                           HostCase{"127.0.0.1", 8640, "localhost.evil.example:8640", false},
                                           HostCase{"127.0.0.1", 8640, "", false},
                                           HostCase{"127.0.0.1", 80, "localhost", true},
                                           HostCase{"::1", 8640, "[::1]:8640", true},
                                           HostCase{"::1", 8640, "::1:8640", false},
                                           HostCase{"192.168.1.5", 9000, "192.168.1.5:9000", true},
                                           HostCase{"192.168.1.5", 9000, "127.0.0.1:9000", false}));

TEST(ControlAccessTest, TheTokenMayComeInTheQueryTheCookieOrABearerHeader) {
  ControlAccess access("127.0.0.1", 8640, kToken);
  // The arguments are the query's token, the Cookie header and the Authorization header, in that
  // order; an empty string means that one was not sent.
  EXPECT_TRUE(access.Authorised(kToken, "", ""));
  // The cookie's name carries the port, so it has to be picked out from among others by its full
  // name.
  EXPECT_TRUE(access.Authorised("", "theme=dark; kvxcam-8640=" + kToken + "; x=1", ""));
  EXPECT_TRUE(access.Authorised("", "", "Bearer " + kToken));
  // The scheme's case and extra spaces around the token do not matter.
  EXPECT_TRUE(access.Authorised("", "", "bearer  " + kToken + " "));
  EXPECT_FALSE(access.Authorised("", "", ""));
  // The token is one letter repeated, so cutting its first character gives the same 63 characters
  // as cutting its last.
  EXPECT_FALSE(access.Authorised(kToken.substr(1), "", "")) << "a prefix is not the token";
  EXPECT_FALSE(access.Authorised(kToken + "a", "", ""));
  EXPECT_FALSE(access.Authorised("", "kvxcam-8641=" + kToken, "")) << "another kvxcam's cookie";
  EXPECT_FALSE(access.Authorised("", "", "Basic " + kToken));
  // The bare token in the Authorization header is refused: the Bearer scheme has to be named.
  EXPECT_FALSE(access.Authorised("", "", kToken));
}

TEST(ControlAccessTest, TokensAreFreshRandomHexAndTheCookieStaysOnThisSite) {
  const std::string a = ControlAccess::NewToken();
  const std::string b = ControlAccess::NewToken();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  ControlAccess access("127.0.0.1", 8640, a);
  const std::string cookie = access.SetCookie();
  // rfind from position 0 can match only at the very start, so 0 means the cookie opens with its
  // name and the token.
  EXPECT_EQ(cookie.rfind("kvxcam-8640=" + a, 0), 0u);
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_EQ(access.Origin(), "http://127.0.0.1:8640");
  // An IPv6 address gets brackets, or its colons would run into the port's.
  EXPECT_EQ(ControlAccess("::1", 8, a).Origin(), "http://[::1]:8");
}

}  // namespace

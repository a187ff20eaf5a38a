// Who the control page lets in: requests that name this server in their Host header, carry
// the token in the query, the page's cookie or a Bearer header, and come from the page itself
// (not from another origin or site); a change is a JSON body with a header no form can send.
#include <gtest/gtest.h>

#include "tools/kvxcam/ControlAccess.h"

namespace {

// Builds ControlAccess objects directly, with no server or socket behind them, and feeds them Host
// values, credentials and whole requests. Host values and whole requests come from two tables in
// which each row becomes a test of its own with a fresh object, while two plain tests cover the
// places a token may stand in and the form of a new token, its cookie and the origin. kToken is
// shared by nearly all of it and has the length and alphabet that NewToken must produce. It has to
// stay above the header constants built from it, because objects in one file are initialised in
// the order they are defined.
const std::string kToken(64, 'a');

// The address and port are what the server listens on, and host is the raw value of the Host
// header, so one row pairs a listener with a single claim about its name.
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
  EXPECT_TRUE(access.Authorised(kToken, "", ""));
  // The cookie is found by name among others, with neighbours on both sides, so the header cannot
  // be compared as one string.
  EXPECT_TRUE(access.Authorised("", "theme=dark; kvxcam-8640=" + kToken + "; x=1", ""));
  EXPECT_TRUE(access.Authorised("", "", "Bearer " + kToken));
  // The scheme is matched without regard to case, and spaces around the token are dropped.
  EXPECT_TRUE(access.Authorised("", "", "bearer  " + kToken + " "));
  EXPECT_FALSE(access.Authorised("", "", ""));
  // One character short and one character long must both fail, so a comparison that stops at the
  // shorter of the two strings would be caught here.
  EXPECT_FALSE(access.Authorised(kToken.substr(1), "", "")) << "a prefix is not the token";
  EXPECT_FALSE(access.Authorised(kToken + "a", "", ""));
  // Browsers do not keep cookies apart by port, so two servers on one host receive each other's.
  // The port in the cookie's name tells them apart.
  EXPECT_FALSE(access.Authorised("", "kvxcam-8641=" + kToken, "")) << "another kvxcam's cookie";
  EXPECT_FALSE(access.Authorised("", "", "Basic " + kToken));
  // The bare token without a scheme is not accepted in the Authorization header, though the same
  // string passes as the query token.
  EXPECT_FALSE(access.Authorised("", "", kToken));
}

TEST(ControlAccessTest, TokensAreFreshRandomHexAndTheCookieStaysOnThisSite) {
  const std::string a = ControlAccess::NewToken();
  const std::string b = ControlAccess::NewToken();
  // 64 hex digits stand for 32 bytes.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  ControlAccess access("127.0.0.1", 8640, a);
  const std::string cookie = access.SetCookie();
  // With a start position of 0, rfind can match only at the very beginning, so this checks a
  // prefix: the cookie's name and value come before its attributes.
  EXPECT_EQ(cookie.rfind("kvxcam-8640=" + a, 0), 0u);
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_EQ(access.Origin(), "http://127.0.0.1:8640");
  // The listening address is given without brackets and the origin must add them, or the port
  // would run into the address.
  EXPECT_EQ(ControlAccess("::1", 8, a).Origin(), "http://[::1]:8");
}

// The target is the request line's, query included. The name becomes the last part of the test's
// name, so it must be unique in the table and hold only letters, digits or underscores.
struct RequestCase {
  const char* name;
  const char* method;
  std::string target;
  HttpHeaders headers;
  int status;  // 0: let in
};

class RequestCheckTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestCheckTest, LetsInOnlyThePagesOwnRequests) {
  const RequestCase& c = GetParam();
  ControlAccess access("127.0.0.1", 8640, kToken);
  HttpRequest request;
  request.method = c.method;
  request.target = c.target;
  // Without a '?' find gives npos and substr then takes the whole target, so "/api/status" is its
  // own path. "/?token=aaa" is split into the path "/" and the query "token=aaa", the '?'
  // belonging to neither.
  request.path = request.target.substr(0, request.target.find('?'));
  if (request.target.find('?') != std::string::npos)
    request.query = request.target.substr(request.target.find('?') + 1);
  request.headers = c.headers;
  const std::optional<AccessRefusal> refusal = access.Check(request);
  // An empty optional means the request is let in. It is mapped to 0 so that accepted and refused
  // rows go through the same comparison.
  EXPECT_EQ(refusal ? refusal->status : 0, c.status) << (refusal ? refusal->reason : "let in");
  if (refusal) {
    EXPECT_FALSE(refusal->reason.empty());
  }
}

const std::pair<std::string, std::string> kHost{"host", "127.0.0.1:8640"};
const std::pair<std::string, std::string> kCookie{"cookie", "kvxcam-8640=" + kToken};
const std::pair<std::string, std::string> kBearer{"authorization", "Bearer " + kToken};
const std::pair<std::string, std::string> kJson{"content-type", "application/json"};
// Needed for a change that is authorised by the cookie or by the token in the query. ScriptPost
// passes without it, because a browser does not add a Bearer header by itself.
const std::pair<std::string, std::string> kPage{"x-kvxcam-request", "1"};
const std::pair<std::string, std::string> kOwnOrigin{"origin", "http://127.0.0.1:8640"};

// Rows that differ in one header show which rule decides. A GET navigation from another site may
// open the page, but the same cookie sent for an embedded preview gets 403. An origin on another
// port is foreign, as is "null", while localhost counts as the page's own when the Host says
// localhost too. A content type may carry parameters and any case, and a missing one is refused
// with 415 like a wrong one.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestCheckTest,
    ::testing::Values(
        RequestCase{"PageGet", "GET", "/api/status", {kHost, kCookie, {"sec-fetch-site", "same-origin"}}, 0},
        RequestCase{"ScriptGet", "GET", "/api/status", {kHost, kBearer}, 0},
        RequestCase{"PrintedAddress", "GET", "/?token=" + kToken, {kHost, {"sec-fetch-site", "none"}}, 0},
        RequestCase{"NoToken", "GET", "/api/status", {kHost}, 401},
        RequestCase{"ForeignHost", "GET", "/api/status", {{"host", "evil.example:8640"}, kBearer}, 403},
        RequestCase{"PageFromALinkElsewhere",
                    "GET",
                    "/",
                    {kHost, kCookie, {"sec-fetch-site", "cross-site"}, {"sec-fetch-mode", "navigate"}},
                    0},
        RequestCase{"PreviewInAnotherPage",
                    "GET",
                    "/preview.mjpg",
                    {kHost, kCookie, {"sec-fetch-site", "same-site"}, {"sec-fetch-mode", "no-cors"}},
                    403},
        RequestCase{"StatusFetchedElsewhere",
                    "GET",
                    "/api/status",
                    {kHost, kCookie, {"origin", "http://127.0.0.1:9999"}},
                    403},
        RequestCase{"PagePost", "POST", "/api/settings", {kHost, kCookie, kJson, kPage, kOwnOrigin}, 0},
        RequestCase{"PagePostViaLocalhost",
                    "POST",
                    "/api/settings",
                    {{"host", "localhost:8640"}, kCookie, kJson, kPage, {"origin", "http://LOCALHOST:8640"}},
                    0},
        RequestCase{"ScriptPost",
                    "POST",
                    "/api/settings",
                    {kHost, kBearer, {"content-type", "Application/JSON; charset=utf-8"}},
                    0},
        RequestCase{"PlainTextPost",
                    "POST",
                    "/api/settings",
                    {kHost, kCookie, {"content-type", "text/plain"}, kPage},
                    415},
        RequestCase{"FormPost",
                    "POST",
                    "/api/settings",
                    {kHost, kBearer, {"content-type", "application/x-www-form-urlencoded"}},
                    415},
        RequestCase{"NoTypePost", "POST", "/api/settings", {kHost, kBearer}, 415},
        RequestCase{
            "CookiePostWithoutPageHeader", "POST", "/api/settings", {kHost, kCookie, kJson, kOwnOrigin}, 403},
        RequestCase{
            "QueryTokenPostWithoutPageHeader", "POST", "/api/settings?token=" + kToken, {kHost, kJson}, 403},
        RequestCase{"ForeignOriginPost",
                    "POST",
                    "/api/settings",
                    {kHost, kBearer, kJson, {"origin", "http://evil.example"}},
                    403},
        RequestCase{"NullOriginPost",
                    "POST",
                    "/api/settings",
                    {kHost, kCookie, kJson, kPage, {"origin", "null"}},
                    403},
        RequestCase{"OtherPortOriginPost",
                    "POST",
                    "/api/settings",
                    {kHost, kCookie, kJson, kPage, {"origin", "http://127.0.0.1:8641"}},
                    403},
        RequestCase{"SameSitePost",
                    "POST",
                    "/api/source",
                    {kHost, kCookie, kJson, kPage, {"sec-fetch-site", "same-site"}},
                    403},
        RequestCase{"CrossSiteNavigationPost",
                    "POST",
                    "/",
                    {kHost, kCookie, kJson, {"sec-fetch-site", "cross-site"}, {"sec-fetch-mode", "navigate"}},
                    403}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace

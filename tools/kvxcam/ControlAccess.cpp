#include "tools/kvxcam/ControlAccess.h"

#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace {

// The lambda takes unsigned char because tolower is undefined for negative values, which bytes
// above 127 can be as plain char.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

ControlAccess::ControlAccess(std::string address, int32_t port, std::string token)
    : address_(std::move(address)), port_(port), token_(std::move(token)) {}

std::string ControlAccess::NewToken() {
  unsigned char bytes[32];
  size_t got = 0;
  // getrandom may return fewer bytes than asked for, so the loop goes on until all 32 are there.
  while (got < sizeof(bytes)) {
    const ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
    if (n < 0) throw std::runtime_error("no random bytes for the control page's token");
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

std::string ControlAccess::AddressName() const {
  const bool v6 = address_.find(':') != std::string::npos;
  return v6 ? "[" + address_ + "]" : address_;
}

std::string ControlAccess::Origin() const { return "http://" + AddressName() + ":" + std::to_string(port_); }

bool ControlAccess::HostAllowed(const std::string& host) const {
  const std::string wanted = Lower(Trim(host));
  const std::string port = ":" + std::to_string(port_);
  for (const std::string& name : {Lower(AddressName()), std::string("localhost")}) {
    if (wanted == name + port || (port_ == 80 && wanted == name)) return true;
  }
  return false;
}

bool ControlAccess::OriginAllowed(const std::string& origin) const {
  const std::string scheme = "http://";
  const std::string wanted = Lower(Trim(origin));
  return wanted.rfind(scheme, 0) == 0 && HostAllowed(wanted.substr(scheme.size()));
}

bool ControlAccess::TokenMatches(const std::string& candidate) const {
  if (candidate.size() != token_.size()) return false;
  // Differences are gathered over the full length with no early exit, so the time taken does not
  // tell how many leading characters were right.
  unsigned char difference = 0;
  for (size_t i = 0; i < token_.size(); ++i)
    difference |= static_cast<unsigned char>(candidate[i] ^ token_[i]);
  return difference == 0;
}

bool ControlAccess::BearerMatches(const std::string& authorization) const {
  const std::string bearer = "bearer ";
  const std::string auth = Trim(authorization);
  return auth.size() > bearer.size() && Lower(auth.substr(0, bearer.size())) == bearer &&
         TokenMatches(Trim(auth.substr(bearer.size())));
}

bool ControlAccess::CookieMatches(const std::string& cookieHeader) const {
  // Cookie: a=1; kvxcam-8640=TOKEN; b=2
  size_t start = 0;
  while (start < cookieHeader.size()) {
    const size_t end = std::min(cookieHeader.find(';', start), cookieHeader.size());
    const std::string pair = Trim(cookieHeader.substr(start, end - start));
    const size_t eq = pair.find('=');
    if (eq != std::string::npos && pair.substr(0, eq) == CookieName() && TokenMatches(pair.substr(eq + 1))) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

bool ControlAccess::Authorised(const std::string& queryToken, const std::string& cookieHeader,
                               const std::string& authorization) const {
  return (!queryToken.empty() && TokenMatches(queryToken)) || BearerMatches(authorization) ||
         CookieMatches(cookieHeader);
}

std::optional<AccessRefusal> ControlAccess::Check(const HttpRequest& request) const {
  if (!HostAllowed(request.HeaderOr("host")))
    return AccessRefusal{403, "this server answers only to " + Origin() + " or localhost"};
  const bool bearer = BearerMatches(request.HeaderOr("authorization"));
  if (!bearer && !Authorised(request.QueryParam("token"), request.HeaderOr("cookie"), "")) {
    return AccessRefusal{401,
                         "open the address kvxcam printed at start (it carries the token), or send "
                         "\"Authorization: Bearer TOKEN\""};
  }
  // Opening the page itself from elsewhere (a link, a bookmark) is fine: it changes nothing.
  const bool openingThePage = request.method == "GET" && request.path == "/" &&
                              Lower(request.HeaderOr("sec-fetch-mode")) == "navigate";
  const std::string* site = request.Header("sec-fetch-site");
  const std::string* origin = request.Header("origin");
  if ((site != nullptr && !openingThePage && Lower(*site) != "same-origin" && Lower(*site) != "none") ||
      (origin != nullptr && !OriginAllowed(*origin))) {
    return AccessRefusal{
        403, "requests from other pages or sites are refused; use the control page at " + Origin() + "/"};
  }
  if (request.method != "POST") return std::nullopt;
  const std::string type = request.HeaderOr("content-type");
  if (Lower(Trim(type.substr(0, type.find(';')))) != "application/json")
    return AccessRefusal{415, "send the body as JSON, with \"Content-Type: application/json\""};
  if (!bearer && Trim(request.HeaderOr("x-kvxcam-request")) != "1") {
    return AccessRefusal{403,
                         "a change needs the header \"X-Kvxcam-Request: 1\" (the control page sends it) or "
                         "\"Authorization: Bearer TOKEN\""};
  }
  return std::nullopt;
}

std::string ControlAccess::SetCookie() const {
  return CookieName() + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

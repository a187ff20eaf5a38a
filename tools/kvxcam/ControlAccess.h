// Who may use the control page: a request must name this server by its Host header (the
// listening address or localhost, with the port), so that a web page elsewhere cannot reach it
// by pointing a name of its own at this machine (DNS rebinding), and must carry the token made
// at start: in the query (?token=, the address kvxcam prints), in the cookie the page then
// sets, or in an "Authorization: Bearer" header for scripts.
// A browser sends the page's cookie along with requests that other pages make (to a browser
// every port of 127.0.0.1 is the same site), so a request must also show that it comes from
// the page itself: one the browser marks as coming from another origin or site (Origin,
// Sec-Fetch-Site) is refused, but for opening the page itself; and a change (POST) carries
// a JSON body (application/json, which no form and no plain cross-site request can send)
// and, unless it carries the token in its Authorization header, the header
// "X-Kvxcam-Request: 1", which only a script of the page's own origin can add.
// Thread: immutable after construction; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/kvxcam/HttpMessage.h"

struct AccessRefusal {
  int status;  // 401, 403 or 415
  std::string reason;
};

class ControlAccess {
 public:
  ControlAccess(std::string address, int32_t port, std::string token);

  // 32 random bytes from the kernel, as 64 hexadecimal digits.
  static std::string NewToken();

  // Every rule above, on a request's head; nothing when it may go on.
  std::optional<AccessRefusal> Check(const HttpRequest& request) const;

  bool HostAllowed(const std::string& host) const;
  // "http://127.0.0.1:8640" or "http://localhost:8640" (the port left out when it is 80).
  bool OriginAllowed(const std::string& origin) const;
  // Any of the three carries the token; compared in constant time.
  bool Authorised(const std::string& queryToken, const std::string& cookieHeader,
                  const std::string& authorization) const;

  // The cookie is named after the port, so two kvxcam on one machine keep theirs apart.
  std::string CookieName() const { return "kvxcam-" + std::to_string(port_); }
  // The Set-Cookie value: the page's own, never sent from another site, unseen by scripts.
  std::string SetCookie() const;
  // "http://127.0.0.1:8640" (an IPv6 address in brackets).
  std::string Origin() const;
  const std::string& token() const { return token_; }

 private:
  bool TokenMatches(const std::string& candidate) const;
  bool BearerMatches(const std::string& authorization) const;
  bool CookieMatches(const std::string& cookieHeader) const;
  // The names this server answers to: the listening address (in brackets for IPv6), localhost.
  std::string AddressName() const;

  std::string address_;
  int32_t port_;
  std::string token_;
};

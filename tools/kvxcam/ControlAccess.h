// Who may use the control page: a request must name this server by its Host header (the
// listening address or localhost, with the port), so that a web page elsewhere cannot reach it
// by pointing a name of its own at this machine (DNS rebinding), and must carry the token made
// at start: in the query (?token=, the address kvxcam prints), in the cookie the page then
// sets, or in an "Authorization: Bearer" header for scripts.
// Thread: immutable after construction; any thread.
#pragma once

#include <cstdint>
#include <string>

class ControlAccess {
 public:
  ControlAccess(std::string address, int32_t port, std::string token);

  // 32 random bytes from the kernel, as 64 hexadecimal digits.
  static std::string NewToken();

  bool HostAllowed(const std::string& host) const;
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

  std::string address_;
  int32_t port_;
  std::string token_;
};

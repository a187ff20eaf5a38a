/*
 * Decides from a request's host, query and header text whether it may use the control page.
 * HostAllowed and Authorised are separate tests, and passing one says nothing about the other.
 * SetCookie hands out the same name and token that Authorised later looks for.
 */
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

std::string ControlAccess::Origin() const {
  const bool v6 = address_.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + address_ + "]" : address_) + ":" + std::to_string(port_);
}

bool ControlAccess::HostAllowed(const std::string& host) const {
  const std::string wanted = Lower(Trim(host));
  const std::string port = ":" + std::to_string(port_);
  const bool v6 = address_.find(':') != std::string::npos;
  for (const std::string& name : {Lower(v6 ? "[" + address_ + "]" : address_), std::string("localhost")}) {
    // Clients leave out the port when it is 80, the default for http, so the bare name is accepted
    // then.
    if (wanted == name + port || (port_ == 80 && wanted == name)) return true;
  }
  return false;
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

bool ControlAccess::Authorised(const std::string& queryToken, const std::string& cookieHeader,
                               const std::string& authorization) const {
  // A wrong token here is not final; the header and the cookies are still tried.
  if (!queryToken.empty() && TokenMatches(queryToken)) return true;
  const std::string bearer = "bearer ";
  const std::string auth = Trim(authorization);
  if (auth.size() > bearer.size() && Lower(auth.substr(0, bearer.size())) == bearer &&
      TokenMatches(Trim(auth.substr(bearer.size())))) {
    return true;
  }
  // Cookie: a=1; kvxcam-8640=TOKEN; b=2
  size_t start = 0;
  while (start < cookieHeader.size()) {
    // The last pair has no semicolon: find gives npos, min turns it into the length, and end + 1
    // then finishes the loop.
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

std::string ControlAccess::SetCookie() const {
  return CookieName() + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

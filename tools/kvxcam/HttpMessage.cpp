/*
 * Looks up headers and query parameters in a request already split into its parts, builds
 * whole-body responses and names status codes. The query is kept percent-encoded: a lookup splits
 * it at '&' and '=' first and decodes the pieces afterwards, so an encoded separator cannot change
 * where a parameter ends. Nothing is cached between lookups.
 */
#include "tools/kvxcam/HttpMessage.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' without two hexadecimal digits after it is kept as it stands rather than refused: "100%"
// stays "100%", while "a%2Fb" becomes "a/b".
std::string Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Calls `visit(name, value)` for each name=value of the query, both still encoded.
template <typename Visit>
void ForEachParam(std::string_view query, Visit visit) {
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    const size_t eq = pair.find('=');
    // A `visit` that returns true ends the walk. Only the first '=' splits, so "a=b=c" is a with
    // "b=c"; a piece without '=' gets an empty value, and an empty piece, as in "a&&b", is
    // skipped.
    if (!pair.empty() && visit(pair.substr(0, eq), eq == std::string_view::npos ? "" : pair.substr(eq + 1)))
      return;
    start = end + 1;
  }
}

}  // namespace

// The match is exact, so `name` must be lower case like the stored keys. The pointer refers into
// `headers` and is good only while they stay unchanged.
const std::string* HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

std::string HttpRequest::HeaderOr(std::string_view name) const {
  const std::string* value = Header(name);
  return value != nullptr ? *value : std::string();
}

// The first match wins. "x=" and a missing x both give an empty string; HasQueryParam tells them
// apart.
std::string HttpRequest::QueryParam(std::string_view name) const {
  std::string found;
  ForEachParam(query, [&](std::string_view key, std::string_view value) {
    if (Decode(key) != name) return false;
    found = Decode(value);
    return true;
  });
  return found;
}

bool HttpRequest::HasQueryParam(std::string_view name) const {
  bool found = false;
  ForEachParam(query, [&](std::string_view key, std::string_view) { return found = Decode(key) == name; });
  return found;
}

HttpResponse HttpResponse::Text(int status, std::string contentType, std::string body) {
  HttpResponse response;
  response.status = status;
  response.contentType = std::move(contentType);
  response.body = std::move(body);
  return response;
}

const char* HttpReason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 303:
      return "See Other";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Content Too Large";
    case 415:
      return "Unsupported Media Type";
    case 417:
      return "Expectation Failed";
    case 422:
      return "Unprocessable Content";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

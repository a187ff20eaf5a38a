// The HTTP/1.1 messages the control page's server reads and writes: a request as it came in
// (header names lower-cased, in the order sent) and the response a handler gives back, which
// is either a whole body or a stream written piece by piece on a thread of the server's.
// Threads: plain values; a request belongs to the connection, then to the one job it is handed to.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // "GET", as sent
  std::string target;  // "/api/status?x=1"
  std::string path;    // the target before '?', as sent (not decoded)
  std::string query;   // the target after '?', empty without one
  int minorVersion = 1;
  HttpHeaders headers;  // names lower-cased
  std::string body;     // de-chunked
  bool keepAlive = true;
  bool expectContinue = false;

  // The first value of header `name` (lower case), or null.
  const std::string* Header(std::string_view name) const;
  // Header `name`'s value, empty when absent.
  std::string HeaderOr(std::string_view name) const;
  // The query parameter's value, percent- and '+'-decoded; empty when absent.
  std::string QueryParam(std::string_view name) const;
  bool HasQueryParam(std::string_view name) const;
};

// Writes a streamed body (Content-Length unknown: the connection ends with it).
class HttpStreamWriter {
 public:
  virtual ~HttpStreamWriter() = default;
  // False once the peer has gone, a write stalled past the server's write timeout, or the
  // server stops: the stream then ends.
  virtual bool Write(const char* data, size_t size) = 0;
};

struct HttpResponse {
  int status = 200;
  std::string contentType;  // empty: no Content-Type
  std::string body;
  HttpHeaders headers;  // besides Content-Type, Content-Length, Connection and the server's defaults
  bool close = false;   // the connection ends after this response
  // Set for a stream: called again and again, after the head went out, until it answers false.
  std::function<bool(HttpStreamWriter&)> stream;

  static HttpResponse Text(int status, std::string contentType, std::string body);
};

// "OK", "Not Found", ...; "Unknown" for a status not listed.
const char* HttpReason(int status);

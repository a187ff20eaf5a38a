/*
 * Turns the bytes of a connection into one HTTP/1.x request, however they are cut into pieces. The
 * head is gathered up to its blank line, parsed as a whole and used to choose how the body is
 * framed; the reader then takes nothing more until ReadBody is called, after which a counted or
 * chunked body is read until the request is complete. A broken rule or limit ends in the refused
 * step, with a status and a reason, and only Reset leaves that step. Feed returns how many bytes
 * it took, and the caller keeps the rest.
 */
#include "tools/kvxcam/HttpRequestReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

// Counted in bytes, so 8 allows four CRLF pairs. A ninth blank byte is taken as the start of the
// head, which then fails as a bad request line.
constexpr size_t kMaxLeadingBlankBytes = 8;  // line ends a client may send before a request
constexpr size_t kMaxChunkLine = 1024;       // a chunk's size line or one trailer line
constexpr size_t kMaxMethod = 32;

bool IsTokenChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsToken(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return IsTokenChar(c); });
}

// Changes ASCII letters only, whatever the locale, so header names compare the same everywhere.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

std::string TrimSpace(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The comma-separated items of a header's values, trimmed and lower-cased; empty items dropped.
std::vector<std::string> ListItems(const HttpRequest& request, const char* name) {
  std::vector<std::string> items;
  // A header sent several times counts as one list, in the order sent: "a, b" and then "c" give a,
  // b, c.
  for (const auto& [key, value] : request.headers) {
    if (key != name) continue;
    size_t start = 0;
    while (start <= value.size()) {
      size_t comma = value.find(',', start);
      if (comma == std::string::npos) comma = value.size();
      std::string item = Lower(TrimSpace(value.substr(start, comma - start)));
      if (!item.empty()) items.push_back(std::move(item));
      start = comma + 1;
    }
  }
  return items;
}

size_t CountHeader(const HttpRequest& request, const char* name) {
  return static_cast<size_t>(std::count_if(request.headers.begin(), request.headers.end(),
                                           [name](const auto& header) { return header.first == name; }));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

HttpRequestReader::HttpRequestReader(Limits limits) : limits_(limits) {}

// Needed before each further request on a connection. It drops the request held so far, so a
// finished one has to be taken out first.
void HttpRequestReader::Reset() {
  step_ = Step::kHead;
  started_ = false;
  head_.clear();
  lines_ = 0;
  request_ = HttpRequest();
  chunked_ = false;
  remaining_ = 0;
  chunkStep_ = ChunkStep::kSize;
  line_.clear();
  framingBytes_ = 0;
  refusalStatus_ = 0;
  refusalReason_.clear();
}

void HttpRequestReader::Refuse(int status, std::string reason) {
  step_ = Step::kRefused;
  refusalStatus_ = status;
  refusalReason_ = std::move(reason);
}

// Returns 0 once the head is ready, the request is complete or it was refused. Body bytes that
// arrived together with the head therefore stay with the caller, to be fed again after ReadBody.
size_t HttpRequestReader::Feed(const char* data, size_t size) {
  if (step_ == Step::kHead) return FeedHead(data, size);
  if (step_ == Step::kBody) return FeedBody(data, size);
  return 0;
}

size_t HttpRequestReader::FeedHead(const char* data, size_t size) {
  size_t used = 0;
  while (used < size && step_ == Step::kHead) {
    const char c = data[used++];
    if (!started_) {
      if ((c == '\r' || c == '\n') && lines_ < kMaxLeadingBlankBytes) {
        ++lines_;  // counted apart from the head's lines, then forgotten
        continue;
      }
      started_ = true;
      lines_ = 0;
    }
    head_ += c;
    // Checked on each byte before the end of the head is looked for, so `head_` never grows more
    // than one byte past the limit, even when no line end comes.
    if (head_.size() > limits_.maxHeadBytes) {
      Refuse(431, "the request's headers are too large (" + std::to_string(limits_.maxHeadBytes / 1024) +
                      " KiB at most)");
    } else if (c == '\n') {
      const size_t n = head_.size();
      if ((n >= 2 && head_[n - 2] == '\n') || (n >= 3 && head_[n - 2] == '\r' && head_[n - 3] == '\n')) {
        ParseHead();
      } else if (++lines_ > limits_.maxHeaderCount + 1) {
        Refuse(431, "the request has too many header lines (" + std::to_string(limits_.maxHeaderCount) +
                        " at most)");
      }
    }
  }
  return used;
}

void HttpRequestReader::ParseHead() {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < head_.size()) {
    const size_t end = head_.find('\n', start);
    std::string line = head_.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // One carriage return before the line feed was removed above. Any other is refused, since
    // readers differ on whether it ends a line.
    if (line.find('\r') != std::string::npos) return Refuse(400, "the request has a stray carriage return");
    lines.push_back(std::move(line));
    start = end + 1;
  }
  head_.clear();
  // The last line is the empty one that ends the head.
  if (lines.size() < 2 || !ParseRequestLine(lines[0])) return;
  // Skips the request line and the empty last line. The lines between are never empty, because an
  // empty one would have ended the head; ParseHeaderLine relies on that when it looks at the first
  // character.
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    if (!ParseHeaderLine(lines[i])) return;
  }
  if (ChooseFraming()) step_ = Step::kHeadReady;
}

bool HttpRequestReader::ParseRequestLine(const std::string& line) {
  const size_t first = line.find(' ');
  const size_t second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
  // Exactly two spaces are allowed, so "GET /a b HTTP/1.1" is refused instead of guessing where
  // the target ends.
  if (second == std::string::npos || line.find(' ', second + 1) != std::string::npos) {
    Refuse(400, "the request line is not \"METHOD /path HTTP/1.1\"");
    return false;
  }
  request_.method = line.substr(0, first);
  request_.target = line.substr(first + 1, second - first - 1);
  const std::string version = line.substr(second + 1);
  if (!IsToken(request_.method) || request_.method.size() > kMaxMethod) {
    Refuse(400, "the request's method is not a method");
    return false;
  }
  // Spaces and control characters fail; bytes above 0x7f pass and stay undecoded. The leading '/'
  // rules out "*" and absolute URLs as targets.
  const bool visible = std::all_of(request_.target.begin(), request_.target.end(),
                                   [](char c) { return static_cast<unsigned char>(c) > 0x20 && c != 0x7f; });
  if (request_.target.empty() || request_.target[0] != '/' || !visible) {
    Refuse(400, "the request's target must be a path such as /api/status");
    return false;
  }
  // The length is tested first, so the indexed characters exist. A malformed version such as
  // "HTTP/1" gets 400, while a well-formed but unserved one such as "HTTP/2.0" gets 505 below.
  if (version.size() != 8 || version.compare(0, 5, "HTTP/") != 0 || version[6] != '.' ||
      !std::isdigit(static_cast<unsigned char>(version[5])) ||
      !std::isdigit(static_cast<unsigned char>(version[7]))) {
    Refuse(400, "the request line does not end with HTTP/1.1");
    return false;
  }
  if (version[5] != '1' || (version[7] != '0' && version[7] != '1')) {
    Refuse(505, "only HTTP/1.0 and HTTP/1.1 are served");
    return false;
  }
  request_.minorVersion = version[7] - '0';
  const size_t question = request_.target.find('?');
  request_.path = request_.target.substr(0, question);
  if (question != std::string::npos) request_.query = request_.target.substr(question + 1);
  return true;
}

bool HttpRequestReader::ParseHeaderLine(const std::string& line) {
  if (line[0] == ' ' || line[0] == '\t') {
    Refuse(400, "folded header lines are not accepted");
    return false;
  }
  const size_t colon = line.find(':');
  // Without a colon the name is empty and fails as a token, so `colon + 1` is not reached with
  // npos. A space before the colon fails too, as it is no token character.
  const std::string name = colon == std::string::npos ? std::string() : line.substr(0, colon);
  if (!IsToken(name)) {
    Refuse(400, "a header line is not \"Name: value\"");
    return false;
  }
  std::string value = TrimSpace(line.substr(colon + 1));
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) {
      Refuse(400, "the header " + name + " holds a control character");
      return false;
    }
  }
  request_.headers.emplace_back(Lower(name), std::move(value));
  return true;
}

bool HttpRequestReader::ChooseFraming() {
  // Header() returns the first value only, so a second one would be silently ignored here while
  // another reader might go by it, and for Content-Length disagree on where the body ends.
  for (const char* single : {"host", "content-length", "content-type", "origin", "authorization"}) {
    if (CountHeader(request_, single) > 1) {
      Refuse(400, std::string("the request has more than one ") + single + " header");
      return false;
    }
  }
  const std::vector<std::string> codings = ListItems(request_, "transfer-encoding");
  const std::string* length = request_.Header("content-length");
  // The second test catches a Transfer-Encoding header with an empty value: it yields no codings,
  // yet must not pass for a request without the header.
  if (!codings.empty() || request_.Header("transfer-encoding") != nullptr) {
    if (length != nullptr) {
      Refuse(400, "the request has both Content-Length and Transfer-Encoding");
      return false;
    }
    if (request_.minorVersion == 0 || codings.size() != 1 || codings[0] != "chunked") {
      Refuse(501, "the only transfer coding understood is chunked");
      return false;
    }
    chunked_ = true;
  } else if (length != nullptr) {
    // Digits only, as stoull would also accept a sign or leading space. Eighteen digits always fit
    // in 64 bits, so stoull cannot throw for overflow.
    if (length->empty() || length->size() > 18 ||
        !std::all_of(length->begin(), length->end(), [](char c) { return c >= '0' && c <= '9'; })) {
      Refuse(400, "the request's Content-Length is not a number");
      return false;
    }
    remaining_ = std::stoull(*length);
    if (remaining_ > limits_.maxBodyBytes) {
      Refuse(413, "the request's body is too large (" + std::to_string(limits_.maxBodyBytes / 1024) +
                      " KiB at most)");
      return false;
    }
  }
  const std::vector<std::string> connection = ListItems(request_, "connection");
  const auto says = [&](const char* token) {
    return std::find(connection.begin(), connection.end(), token) != connection.end();
  };
  // HTTP/1.1 connections persist unless "close" is asked for; HTTP/1.0 ones end unless
  // "keep-alive" is.
  request_.keepAlive = request_.minorVersion == 1 ? !says("close") : says("keep-alive");
  if (const std::string* expect = request_.Header("expect")) {
    if (Lower(*expect) != "100-continue") {
      Refuse(417, "the only expectation met is 100-continue");
      return false;
    }
    request_.expectContinue = chunked_ || remaining_ > 0;
  }
  return true;
}

// Does nothing unless the head is ready, so a repeated call cannot restart a body. With neither
// chunks nor a length above zero, the request is complete at once.
void HttpRequestReader::ReadBody() {
  if (step_ != Step::kHeadReady) return;
  step_ = chunked_ || remaining_ > 0 ? Step::kBody : Step::kComplete;
}

size_t HttpRequestReader::FeedBody(const char* data, size_t size) {
  if (chunked_) return FeedChunked(data, size);
  // Never takes more than the body still lacks: with 10 bytes remaining and 15 fed, it takes 10
  // and leaves 5 for the next request.
  const size_t take = static_cast<size_t>(std::min<uint64_t>(remaining_, size));
  request_.body.append(data, take);
  remaining_ -= take;
  if (remaining_ == 0) step_ = Step::kComplete;
  return take;
}

// Gathers a line in `line_` across calls. False means either that the line is not finished yet or
// that it was refused; `step_` tells which.
bool HttpRequestReader::TakeLine(const char* data, size_t size, size_t* used, size_t maxLine) {
  while (*used < size) {
    const char c = data[(*used)++];
    ++framingBytes_;
    if (c == '\n') {
      if (!line_.empty() && line_.back() == '\r') line_.pop_back();
      return true;
    }
    line_ += c;
    if (line_.size() > maxLine) {
      Refuse(400, "a line of the chunked body is too long");
      return false;
    }
  }
  return false;
}

bool HttpRequestReader::ChunkSizeLine(const std::string& line) {
  uint64_t chunk = 0;
  size_t i = 0;
  // Cannot wrap below zero: each chunk was checked against the room left before its data was
  // appended.
  const uint64_t room = limits_.maxBodyBytes - request_.body.size();
  for (; i < line.size() && HexDigit(line[i]) >= 0; ++i) {
    chunk = chunk * 16 + static_cast<uint64_t>(HexDigit(line[i]));
    // Tested after each digit, before the number can grow far. With an empty body and a 16 KiB
    // limit, "4000" (16384) passes and "4001" is refused.
    if (chunk > room) {
      Refuse(413, "the request's body is too large (" + std::to_string(limits_.maxBodyBytes / 1024) +
                      " KiB at most)");
      return false;
    }
  }
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  // An extension after ';' is ignored: "1A;x=y" is a chunk of 1 * 16 + 10 = 26 bytes.
  if (i == 0 || (i < line.size() && line[i] != ';')) {
    Refuse(400, "a chunk of the body does not start with its size in hexadecimal");
    return false;
  }
  remaining_ = chunk;
  chunkStep_ = chunk == 0 ? ChunkStep::kTrailer : ChunkStep::kData;
  return true;
}

size_t HttpRequestReader::FeedChunked(const char* data, size_t size) {
  size_t used = 0;
  // Bounds the size lines, chunk ends and trailers together, which the body limit does not count.
  // For a 16 KiB body this is 66560 bytes; a one-byte chunk with CRLF line ends costs five, so
  // about 13,300 of them fit.
  const size_t maxFraming = limits_.maxBodyBytes * 4 + kMaxChunkLine;
  while (used < size && step_ == Step::kBody) {
    if (chunkStep_ == ChunkStep::kData) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(remaining_, size - used));
      request_.body.append(data + used, take);
      used += take;
      remaining_ -= take;
      if (remaining_ == 0) chunkStep_ = ChunkStep::kDataEnd;
      continue;
    }
    // After a chunk's data only a line end may follow, so the one character allowed is the
    // carriage return.
    const size_t maxLine = chunkStep_ == ChunkStep::kDataEnd ? 1 : kMaxChunkLine;
    if (!TakeLine(data, size, &used, maxLine)) break;
    const std::string line = std::move(line_);
    // A moved-from string has unspecified contents, and the next line is appended to this one.
    line_.clear();
    if (framingBytes_ > maxFraming) {
      Refuse(413, "the request's chunked body has too many chunks");
    } else if (chunkStep_ == ChunkStep::kSize) {
      if (!ChunkSizeLine(line)) break;
    } else if (chunkStep_ == ChunkStep::kDataEnd) {
      if (!line.empty()) Refuse(400, "a chunk of the body is longer than its size");
      chunkStep_ = ChunkStep::kSize;
    } else if (line.empty()) {
      step_ = Step::kComplete;  // the end of the trailers
    }
  }
  return used;
}

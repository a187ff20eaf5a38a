// Reads one HTTP/1.x request from the bytes of a connection as they come, within limits that
// hold before anything is stored: the head (request line and header lines) is kept only up to
// its byte and line caps, a body only up to its cap however it is framed (Content-Length or
// chunked), and a request that breaks a rule is refused with the status and the reason.
//
// The head and the body are read in two steps, so that the server can refuse a request by its
// head (no token, a foreign Host) before reading a byte of its body:
//   Feed ... -> kHeadReady   the head is parsed: Request() holds everything but the body
//   ReadBody(), Feed ... -> kComplete
// Bytes after the request (a pipelined next one) are left unconsumed by Feed.
// Thread: one connection's, on one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/kvxcam/HttpMessage.h"

class HttpRequestReader {
 public:
  struct Limits {
    size_t maxHeadBytes = 32 * 1024;  // request line and header lines, with their line ends
    size_t maxHeaderCount = 100;
    size_t maxBodyBytes = 16 * 1024;  // the body as the handler gets it (de-chunked)
  };

  enum class Step { kHead, kHeadReady, kBody, kComplete, kRefused };

  explicit HttpRequestReader(Limits limits);

  // Consumes what it can of `size` bytes and answers how many it took. In kHeadReady,
  // kComplete and kRefused it takes nothing.
  size_t Feed(const char* data, size_t size);
  // From kHeadReady: the body is read next (kComplete at once when there is none).
  void ReadBody();
  // Back to kHead for the connection's next request.
  void Reset();

  Step step() const { return step_; }
  bool Started() const { return started_; }  // a byte of this request has come
  HttpRequest& Request() { return request_; }
  // For kRefused: the status (400, 408, 413, 417, 431, 501, 505) and why, in words.
  int refusalStatus() const { return refusalStatus_; }
  const std::string& refusalReason() const { return refusalReason_; }
  // The bytes held for the head now (never more than the cap plus one read).
  size_t HeldHeadBytes() const { return head_.size(); }

 private:
  enum class ChunkStep { kSize, kData, kDataEnd, kTrailer };

  size_t FeedHead(const char* data, size_t size);
  size_t FeedBody(const char* data, size_t size);
  size_t FeedChunked(const char* data, size_t size);
  // Takes bytes up to a line end into line_; true with a whole line (its ending removed).
  bool TakeLine(const char* data, size_t size, size_t* used, size_t maxLine);
  bool ChunkSizeLine(const std::string& line);
  void ParseHead();
  bool ParseRequestLine(const std::string& line);
  bool ParseHeaderLine(const std::string& line);
  bool ChooseFraming();
  void Refuse(int status, std::string reason);

  Limits limits_;
  Step step_ = Step::kHead;
  bool started_ = false;
  std::string head_;
  size_t lines_ = 0;
  HttpRequest request_;
  bool chunked_ = false;
  uint64_t remaining_ = 0;  // Content-Length bytes, or the current chunk's, still to come
  ChunkStep chunkStep_ = ChunkStep::kSize;
  std::string line_;         // a chunk's size line or a trailer line in the making
  size_t framingBytes_ = 0;  // chunk size lines and trailers so far
  int refusalStatus_ = 0;
  std::string refusalReason_;
};

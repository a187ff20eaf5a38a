// Reading requests off a connection: what is taken, what is refused (with which status), that
// the caps hold before anything beyond them is stored, and that a request fed a byte at a time
// reads as one fed whole.
#include <gtest/gtest.h>

#include <string>

#include "tools/kvxcam/HttpRequestReader.h"

namespace {

// The cases below are built around these numbers: a length of 65 is one over the body cap, nine
// header lines are one over the count, and a 2000-byte value passes the head cap.
HttpRequestReader::Limits SmallLimits() {
  HttpRequestReader::Limits limits;
  limits.maxHeadBytes = 1024;
  limits.maxHeaderCount = 8;
  limits.maxBodyBytes = 64;
  return limits;
}

// Feeds `raw` whole or a byte at a time, reading the body as soon as the head is ready; the
// reader's step at the end and the bytes it took.
struct Outcome {
  HttpRequestReader::Step step;
  size_t used;
};

// Plays the part of a connection: it offers what is left, moves on by what the reader says it
// took, and admits every head without looking at it. It ends when the request is complete or
// refused, or when the bytes run out.
Outcome FeedAll(HttpRequestReader& reader, const std::string& raw, bool byteByByte) {
  size_t used = 0;
  for (;;) {
    // At the end of the input the size is 0 in both modes, so Feed must accept an empty piece and
    // take nothing.
    const size_t size = byteByByte ? std::min<size_t>(1, raw.size() - used) : raw.size() - used;
    used += reader.Feed(raw.data() + used, size);
    // The step has to be looked at again after ReadBody, even when no bytes are left: a GET whose
    // head was the whole input becomes complete only here.
    if (reader.step() == HttpRequestReader::Step::kHeadReady) {
      reader.ReadBody();
      continue;
    }
    const bool waiting =
        reader.step() == HttpRequestReader::Step::kHead || reader.step() == HttpRequestReader::Step::kBody;
    // Running out of bytes while the reader still waits returns kHead or kBody, so a request cut
    // short fails the caller's check instead of looping for ever.
    if (!waiting || used == raw.size()) return Outcome{reader.step(), used};
  }
}

struct ReadCase {
  const char* name;
  std::string raw;
  int status;        // 0: read whole
  const char* body;  // for a request read whole
};

class RequestReadTest : public ::testing::TestWithParam<std::tuple<ReadCase, bool>> {};

// The same expectations hold for both values of the flag, so a reader whose result depends on
// where the pieces are split fails one of the two runs.
TEST_P(RequestReadTest, IsReadOrRefusedTheSameWayWholeOrByteByByte) {
  const ReadCase& c = std::get<0>(GetParam());
  HttpRequestReader reader(SmallLimits());
  const Outcome outcome = FeedAll(reader, c.raw, std::get<1>(GetParam()));
  if (c.status == 0) {
    ASSERT_EQ(outcome.step, HttpRequestReader::Step::kComplete) << reader.refusalReason();
    EXPECT_EQ(reader.Request().body, c.body);
    // A request read whole must use up its input to the last byte, including the trailer lines
    // after the final chunk.
    EXPECT_EQ(outcome.used, c.raw.size());
  } else {
    ASSERT_EQ(outcome.step, HttpRequestReader::Step::kRefused);
    EXPECT_EQ(reader.refusalStatus(), c.status) << reader.refusalReason();
    EXPECT_FALSE(reader.refusalReason().empty());
  }
}

const std::string kHost = "Host: 127.0.0.1:8640\r\n";

// Builds a head with exactly `count` headers and no Host line, so the count cap is met precisely:
// 8 is read, 9 is refused.
std::string HeaderLines(int count) {
  std::string raw = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < count; ++i) raw += "X-" + std::to_string(i) + ": 1\r\n";
  return raw + "\r\n";
}

// Combine pairs each case with false and true, so each runs whole and byte by byte. Chunk sizes
// are hexadecimal: in ChunksOverTheCap, 30 is 48 bytes and 11 is 17, each within the cap of 64 but
// 65 together, so the cap must hold for the sum. A size too large for an integer is answered 413
// like any body over the cap, not 400. In ControlCharacter the literal is split because a hex
// escape would otherwise take the following b as another digit.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestReadTest,
    ::testing::Combine(
        ::testing::Values(
            ReadCase{"Get", "GET /api/status HTTP/1.1\r\n" + kHost + "\r\n", 0, ""},
            ReadCase{"BareLineFeeds", "GET / HTTP/1.1\n" + std::string("Host: a\n\n"), 0, ""},
            ReadCase{"LeadingBlankLine", "\r\nGET / HTTP/1.1\r\n" + kHost + "\r\n", 0, ""},
            ReadCase{"LengthBody", "POST /x HTTP/1.1\r\n" + kHost + "Content-Length: 3\r\n\r\nabc", 0, "abc"},
            ReadCase{"ChunkedBody",
                     "POST /x HTTP/1.1\r\n" + kHost +
                         "Transfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nX-T: "
                         "1\r\n\r\n",
                     0, "hello world"},
            ReadCase{"LengthAndChunked",
                     "POST /x HTTP/1.1\r\n" + kHost +
                         "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
                     400, ""},
            ReadCase{"OtherCoding",
                     "POST /x HTTP/1.1\r\n" + kHost + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501, ""},
            ReadCase{"ChunkedInHttp10", "POST /x HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
                     501, ""},
            ReadCase{"LengthOverTheCap", "POST /x HTTP/1.1\r\n" + kHost + "Content-Length: 65\r\n\r\n", 413,
                     ""},
            ReadCase{"LengthNotANumber", "POST /x HTTP/1.1\r\n" + kHost + "Content-Length: +5\r\n\r\nhello",
                     400, ""},
            ReadCase{"LengthListed", "POST /x HTTP/1.1\r\n" + kHost + "Content-Length: 5, 5\r\n\r\nhello",
                     400, ""},
            ReadCase{"LengthTwice",
                     "POST /x HTTP/1.1\r\n" + kHost + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello",
                     400, ""},
            ReadCase{"ChunksOverTheCap",
                     "POST /x HTTP/1.1\r\n" + kHost + "Transfer-Encoding: chunked\r\n\r\n30\r\n" +
                         std::string(48, 'a') + "\r\n11\r\n" + std::string(17, 'b') + "\r\n0\r\n\r\n",
                     413, ""},
            ReadCase{"ChunkSizeOverflow",
                     "POST /x HTTP/1.1\r\n" + kHost +
                         "Transfer-Encoding: chunked\r\n\r\nffffffffffffffffffff1\r\n",
                     413, ""},
            ReadCase{"ChunkSizeNotHex",
                     "POST /x HTTP/1.1\r\n" + kHost + "Transfer-Encoding: chunked\r\n\r\n0x5\r\n", 400, ""},
            ReadCase{
                "ChunkLongerThanItsSize",
                "POST /x HTTP/1.1\r\n" + kHost + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n",
                400, ""},
            ReadCase{"HeadTooLarge", "GET / HTTP/1.1\r\nX-Big: " + std::string(2000, 'a') + "\r\n\r\n", 431,
                     ""},
            ReadCase{"EightHeaderLines", HeaderLines(8), 0, ""},
            ReadCase{"NineHeaderLines", HeaderLines(9), 431, ""},
            ReadCase{"FoldedHeader", "GET / HTTP/1.1\r\nX-A: 1\r\n  2\r\n\r\n", 400, ""},
            ReadCase{"SpaceBeforeColon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", 400, ""},
            ReadCase{"NoColon", "GET / HTTP/1.1\r\nHost\r\n\r\n", 400, ""},
            ReadCase{"HostTwice", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400, ""},
            ReadCase{"ControlCharacter",
                     "GET / HTTP/1.1\r\nX-A: a\x01"
                     "b\r\n\r\n",
                     400, ""},
            ReadCase{"StrayCarriageReturn", "GET / HTTP/1.1\r\nX-A: a\rb\r\n\r\n", 400, ""},
            ReadCase{"Http2", "GET / HTTP/2.0\r\n\r\n", 505, ""},
            ReadCase{"NotHttp", "GET / FTP/1.1\r\n\r\n", 400, ""},
            ReadCase{"AbsoluteTarget", "GET http://evil.example/ HTTP/1.1\r\n\r\n", 400, ""},
            ReadCase{"ThreeSpaces", "GET / x HTTP/1.1\r\n\r\n", 400, ""},
            ReadCase{"OtherExpectation", "POST /x HTTP/1.1\r\nExpect: magic\r\nContent-Length: 1\r\n\r\na",
                     417, ""}),
        ::testing::Bool()),
    [](const auto& param) {
      // The suffix keeps the two runs of a case apart, as GetWhole and GetByteByByte; gtest needs
      // unique names made of letters, digits and underscores.
      return std::string(std::get<0>(param.param).name) + (std::get<1>(param.param) ? "ByteByByte" : "Whole");
    });

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns one. After a failure the caller still gets whatever the reader holds.
HttpRequest ReadOne(const std::string& raw) {
  HttpRequestReader reader(SmallLimits());
  const Outcome outcome = FeedAll(reader, raw, false);
  EXPECT_EQ(outcome.step, HttpRequestReader::Step::kComplete) << reader.refusalReason();
  return reader.Request();
}

TEST(RequestReaderTest, TheRequestLineHeadersQueryAndConnectionAreRead) {
  // One request covers several rules: %20 and + both decode to a space, x counts as present
  // without a value, the header name is in capitals, and its value has spaces on both sides.
  const HttpRequest r =
      ReadOne("GET /p?token=a%20b+c&x&y=2 HTTP/1.1\r\nHOST:  127.0.0.1:1 \r\nConnection: Close\r\n\r\n");
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path, "/p");
  EXPECT_EQ(r.QueryParam("token"), "a b c");
  EXPECT_TRUE(r.HasQueryParam("x"));
  EXPECT_FALSE(r.HasQueryParam("z"));
  EXPECT_EQ(r.QueryParam("y"), "2");
  EXPECT_EQ(r.HeaderOr("host"), "127.0.0.1:1") << "names lower-cased, values trimmed";
  // Close is matched whatever its case. The next two checks show the HTTP/1.0 default, which is to
  // close unless the peer asks for keep-alive.
  EXPECT_FALSE(r.keepAlive);
  EXPECT_FALSE(ReadOne("GET / HTTP/1.0\r\n\r\n").keepAlive);
  EXPECT_TRUE(ReadOne("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n").keepAlive);
  EXPECT_TRUE(
      ReadOne("POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 1\r\n\r\na").expectContinue);
}

// A peer that sends headers without end is refused once the cap is crossed, and the reader
// holds no more than the cap meanwhile.
TEST(RequestReaderTest, AHeaderFloodIsRefusedAtTheCapWithoutBeingStored) {
  HttpRequestReader reader(SmallLimits());
  // Each line is 111 bytes. After a request line of 16 bytes the ninth header ends at byte 1015,
  // still inside the head cap of 1024 but past the count cap of 8. Either cap answers 431, so the
  // test does not depend on which is met first.
  const std::string line = "X-Flood: " + std::string(100, 'a') + "\r\n";
  std::string flood = "GET / HTTP/1.1\r\n";
  while (flood.size() < 1 << 20) flood += line;
  size_t used = 0;
  // The pieces of up to 4096 bytes are larger than the whole head cap, so the reader has to stop
  // in the middle of a piece, not just between calls.
  while (used < flood.size() && reader.step() == HttpRequestReader::Step::kHead) {
    used += reader.Feed(flood.data() + used, std::min<size_t>(4096, flood.size() - used));
    // The extra one allows for the byte that shows the cap has been crossed.
    EXPECT_LE(reader.HeldHeadBytes(), SmallLimits().maxHeadBytes + 1);
  }
  EXPECT_EQ(reader.step(), HttpRequestReader::Step::kRefused);
  EXPECT_EQ(reader.refusalStatus(), 431);
  EXPECT_LE(used, SmallLimits().maxHeadBytes + 1) << "nothing is taken past the cap";
  // A refusal is final: further bytes are not taken.
  EXPECT_EQ(reader.Feed(flood.data() + used, 100), 0u);
}

TEST(RequestReaderTest, TheBodyWaitsUntilTheHeadIsAdmittedAndTheNextRequestIsLeft) {
  HttpRequestReader reader(SmallLimits());
  const std::string first = "POST /a HTTP/1.1\r\nContent-Length: 2\r\n\r\nok";
  const std::string second = "GET /b HTTP/1.1\r\n\r\n";
  const std::string both = first + second;
  // The whole input is offered at once, yet only the first head may be taken. This gap is where a
  // caller can judge the head before it accepts a body.
  size_t used = reader.Feed(both.data(), both.size());
  ASSERT_EQ(reader.step(), HttpRequestReader::Step::kHeadReady);
  EXPECT_EQ(reader.Request().body, "");
  EXPECT_EQ(reader.Feed(both.data() + used, both.size() - used), 0u) << "no body before ReadBody";
  reader.ReadBody();
  // Everything left is offered again, and the reader takes just the two bytes that Content-Length
  // promised.
  used += reader.Feed(both.data() + used, both.size() - used);
  ASSERT_EQ(reader.step(), HttpRequestReader::Step::kComplete);
  EXPECT_EQ(reader.Request().body, "ok");
  EXPECT_EQ(used, first.size()) << "the pipelined request is left for the next read";
  // Reset makes the same reader ready for the next request; without it the finished one would
  // still stand. The unread bytes are the caller's to offer again, from `used` on.
  reader.Reset();
  EXPECT_FALSE(reader.Started());
  used += reader.Feed(both.data() + used, both.size() - used);
  ASSERT_EQ(reader.step(), HttpRequestReader::Step::kHeadReady);
  EXPECT_EQ(reader.Request().path, "/b");
  reader.ReadBody();
  // No Feed lies between ReadBody and this check: with neither a length nor chunks, ReadBody alone
  // completes the request.
  EXPECT_EQ(reader.step(), HttpRequestReader::Step::kComplete) << "no framing: no body";
}

}  // namespace

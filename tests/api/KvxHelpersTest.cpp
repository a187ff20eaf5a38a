// The public header's inline helpers: text conversions that refuse ill-formed or oversized
// text instead of cutting it, the descriptor for a file path, and host memory as an image.
#include <gtest/gtest.h>
#include <uKvxCoreLib/uKvxCoreLib.h>

#include <cstring>
#include <string>

#include "platform/Utf16.h"

namespace {

// Each test feeds a helper accepted and refused input, mostly from a table of cases, and checks
// both the return value and what is left in the output. Buffers and records are often filled with
// a non-zero pattern first, so a terminator or zero found afterwards must have been written by the
// helper. The conversions return the length without the terminator, or a negative value for a
// refusal, which keeps an accepted empty text (0) apart from a refused one.
TEST(KvxHelpers, Utf8ToUtf16AcceptsWellFormedTextOnly) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string expected;  // empty with ok false: refused
    bool ok;
  };
  // The refused rows each break one rule of UTF-8: C0 AF and E0 80 AF are longer spellings of the
  // slash 2F, ED A0 80 would decode to the surrogate D800, and F4 90 80 80 to 110000, one past the
  // last code point.
  const Case cases[] = {
      {"ascii", "/tmp/clip.mp4", u"/tmp/clip.mp4", true},
      {"two-byte", "caf\xC3\xA9", u"caf\u00E9", true},
      {"three-byte", "\xE6\x98\xA0\xE5\x83\x8F", u"\u6620\u50CF", true},
      {"four-byte as a surrogate pair", "\xF0\x9F\x8E\xA5", u"\U0001F3A5", true},
      {"empty", "", u"", true},
      {"overlong slash", "\xC0\xAF", u"", false},
      {"overlong three-byte", "\xE0\x80\xAF", u"", false},
      {"a surrogate encoded", "\xED\xA0\x80", u"", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"", false},
      {"lone continuation byte", "a\x80", u"", false},
      {"cut sequence at the end", "a\xE6\x98", u"", false},
      {"lead byte F8", "\xF8\x88\x80\x80\x80", u"", false},
  };
  for (const Case& c : cases) {
    KvxChar16 out[16];
    std::memset(out, 0x55, sizeof(out));
    const int32_t n = KvxUtf8ToUtf16(c.utf8.c_str(), out, 16);
    EXPECT_EQ(n >= 0, c.ok) << c.what;
    EXPECT_EQ(std::u16string(out), c.expected) << c.what << ": a refused text leaves an empty one";
    if (c.ok) {
      EXPECT_EQ(n, static_cast<int32_t>(c.expected.size())) << c.what;
    }
  }
}

TEST(KvxHelpers, TextThatDoesNotFitIsRefusedNotCut) {
  KvxChar16 out[4];
  EXPECT_EQ(KvxUtf8ToUtf16("abc", out, 4), 3) << "three units and the terminator fit";
  EXPECT_EQ(KvxUtf8ToUtf16("abcd", out, 4), -1);
  EXPECT_EQ(out[0], 0);
  // Two letters, a surrogate pair and the terminator need five units, one more than the buffer
  // has.
  EXPECT_EQ(KvxUtf8ToUtf16("ab\xF0\x9F\x8E\xA5", out, 4), -1) << "a pair needs two units";
  EXPECT_EQ(KvxUtf8ToUtf16(nullptr, out, 4), -1);
  EXPECT_EQ(KvxUtf8ToUtf16("a", nullptr, 4), -1);
  EXPECT_EQ(KvxUtf8ToUtf16("a", out, 0), -1);

  char utf8[5];
  const KvxChar16 text[] = u"\u00E9\u00E9";  // 4 bytes of UTF-8
  // The source capacity counts UTF-16 units, terminator included, while the output capacity counts
  // bytes: four bytes of text and a terminator need 5, so 4 is refused.
  EXPECT_EQ(KvxUtf16ToUtf8(text, 3, utf8, 5), 4);
  EXPECT_STREQ(utf8, "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(KvxUtf16ToUtf8(text, 3, utf8, 4), -1);
  EXPECT_STREQ(utf8, "");
}

TEST(KvxHelpers, Utf16ToUtf8StopsAtTheFieldAndRefusesLoneSurrogates) {
  struct Case {
    const char* what;
    std::u16string text;
    size_t capacity;  // units of the field read at most
    std::string expected;
    bool ok;
  };
  // The capacity bounds the reading: at 3, "abcdef" yields "abc" without a terminator being met,
  // while at 2 the last row ends on the high surrogate D83C, whose partner lies outside the field.
  const Case cases[] = {
      {"terminated", u"Cam\u00E9ra", 16, "Cam\xC3\xA9ra", true},
      {"pair", u"\U0001F3A5", 16, "\xF0\x9F\x8E\xA5", true},
      {"field full, no terminator", u"abcdef", 3, "abc", true},
      {"lone high surrogate", std::u16string(1, char16_t{0xD83C}) + u"x", 16, "", false},
      {"lone low surrogate", std::u16string(1, char16_t{0xDFA5}), 16, "", false},
      {"pair cut by the field's end", u"a\U0001F3A5", 2, "", false},
  };
  for (const Case& c : cases) {
    char out[32];
    const int32_t n = KvxUtf16ToUtf8(c.text.c_str(), c.capacity, out, sizeof(out));
    EXPECT_EQ(n >= 0, c.ok) << c.what;
    EXPECT_EQ(std::string(out), c.expected) << c.what;
    // The library's own conversion agrees on every well-formed text.
    std::string library;
    // The view is cut to the units the helper was allowed to read, so both conversions work on the
    // same text, such as "abc" for the unterminated row.
    if (c.ok) {
      ASSERT_TRUE(
          Utf16ToUtf8(std::u16string_view(c.text).substr(0, std::min(c.capacity, c.text.size())), library));
      EXPECT_EQ(library, c.expected) << c.what;
    }
  }
}

TEST(KvxHelpers, DescriptorHoldsThePathAndNothingElse) {
  SourceDescriptor d;
  std::memset(&d, 0xAB, sizeof(d));
  ASSERT_EQ(KvxDescriptorFromUtf8Path(&d, "/media/clip \xC3\xA9.mp4"), 1);
  EXPECT_EQ(std::u16string(d.path), u"/media/clip \u00E9.mp4");
  for (uint8_t byte : d.deviceArea) ASSERT_EQ(byte, 0);
  for (uint8_t byte : d.deviceTail) ASSERT_EQ(byte, 0);

  const std::string longest(259, 'a');  // 259 units and the terminator fill the field
  EXPECT_EQ(KvxDescriptorFromUtf8Path(&d, longest.c_str()), 1);
  EXPECT_EQ(d.path[259], 0);
  // An empty path, a two-byte sequence missing its second byte, and a null pointer are all
  // refused.
  for (const char* refused : {"", "\xC3", static_cast<const char*>(nullptr)}) {
    std::memset(&d, 0xAB, sizeof(d));
    EXPECT_EQ(KvxDescriptorFromUtf8Path(&d, refused), 0);
    EXPECT_EQ(d.path[0], 0);
    EXPECT_EQ(d.deviceArea[7], 0) << "a refused path still leaves the record cleared";
  }
  // One unit longer than the longest accepted path: 260 units would leave no room for the
  // terminator.
  const std::string tooLong(260, 'a');
  EXPECT_EQ(KvxDescriptorFromUtf8Path(&d, tooLong.c_str()), 0);
  EXPECT_EQ(KvxDescriptorFromUtf8Path(nullptr, "/a"), 0);
}

TEST(KvxHelpers, DeviceAreaAndImageDescription) {
  SourceDescriptor d{};
  KvxDeviceArea written{};
  // The size of the literal includes its terminator, so 12 units, or 24 bytes, are copied here.
  std::memcpy(written.devicePath, u"/dev/video0", sizeof(u"/dev/video0"));
  std::memcpy(written.deviceName, u"Cam", sizeof(u"Cam"));
  std::memcpy(d.deviceArea, &written, sizeof(written));
  const KvxDeviceArea area = KvxDeviceAreaOf(&d);
  EXPECT_EQ(std::u16string(area.devicePath), u"/dev/video0");
  EXPECT_EQ(std::u16string(area.deviceName), u"Cam");
  EXPECT_EQ(KvxDeviceAreaOf(nullptr).devicePath[0], 0);

  uint8_t pixels[2 * 3 * 4];
  ImageDescriptor image;
  PixelHeader header;
  std::memset(&image, 0x55, sizeof(image));
  std::memset(&header, 0x55, sizeof(header));
  // Two pixels of 4 bytes give the stride of 8, and three such rows fill the 24-byte array. The
  // last argument picks the row order: 1 stores the top row first, 0 the bottom row first.
  KvxInitImage(&image, &header, pixels, 2, 3, 8, 1);
  EXPECT_EQ(image.layout0, 1);
  EXPECT_EQ(image.layout1, 0);
  EXPECT_EQ(image.formatTag, kDefaultFormatTag);
  EXPECT_EQ(image.layoutFlag, 1);
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.height, 3);
  EXPECT_EQ(image.displayWidth, 2);
  EXPECT_EQ(image.displayHeight, 3);
  EXPECT_EQ(image.pixelHeader, &header);
  EXPECT_EQ(header.rowOrderTag, 0u) << "top row first";
  EXPECT_EQ(header.stride, 8);
  EXPECT_EQ(header.pixels, pixels);
  EXPECT_EQ(header.headerReserved, 0);
  EXPECT_EQ(header.bytesPerPixel, 4);
  KvxInitImage(&image, &header, pixels, 2, 3, 8, 0);
  EXPECT_EQ(header.rowOrderTag, kBottomUpTag);
}

}  // namespace

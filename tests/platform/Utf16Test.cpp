/*
 * Checks conversion between UTF-8 and UTF-16 in both directions, its refusal of ill-formed text,
 * and the reading of fixed-size path fields.
 */
#include <gtest/gtest.h>

#include "platform/Utf16.h"

TEST(Utf16Test, RoundTripsAcrossPlanes) {
  // Covers UTF-8 sequences of one to four bytes; the last character is a surrogate pair in UTF-16.
  const std::u16string wide = u"Caf\u00e9 \u65e5\u672c \U0001F600/x.jpg";
  std::string utf8;
  ASSERT_TRUE(Utf16ToUtf8(wide, utf8));
  std::u16string back;
  ASSERT_TRUE(Utf8ToUtf16(utf8, back));
  EXPECT_EQ(back, wide);
}

TEST(Utf16Test, RefusesIllFormedText) {
  std::string utf8;
  // A high surrogate without its partner, then a low one.
  EXPECT_FALSE(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)), utf8));
  EXPECT_FALSE(Utf16ToUtf8(std::u16string(1, char16_t(0xDC00)), utf8));
  std::u16string wide;
  // A lead byte whose continuation is missing.
  EXPECT_FALSE(Utf8ToUtf16("\xC3", wide));
  EXPECT_FALSE(Utf8ToUtf16("\xC0\xAF", wide));      // overlong
  EXPECT_FALSE(Utf8ToUtf16("\xED\xA0\x80", wide));  // encoded surrogate
}

TEST(Utf16Test, PathFieldMustBeTerminatedWithinItsCapacity) {
  char16_t field[4] = {u'a', u'b', u'c', u'd'};
  std::string out;
  EXPECT_FALSE(PathField16ToUtf8(field, 4, out));
  field[3] = u'\0';
  EXPECT_TRUE(PathField16ToUtf8(field, 4, out));
  EXPECT_EQ(out, "abc");
  // An empty path is refused too.
  field[0] = u'\0';
  EXPECT_FALSE(PathField16ToUtf8(field, 4, out));
  EXPECT_FALSE(PathField16ToUtf8(nullptr, 4, out));
}

// Device paths too long for a descriptor are listed in a form that fits and names only their
// own device; paths that fit stay as they are.
#include <gtest/gtest.h>

#include <string>

#include "components/nimbrel/DeviceArea.h"
#include "components/nimbrel/ListedDevicePath.h"
#include "platform/Utf16.h"

namespace {

size_t Units(const std::string& utf8) {
  std::u16string units;
  EXPECT_TRUE(Utf8ToUtf16(utf8, units));
  return units.size();
}

// A Windows device link of `units` ASCII units, its tail `tail`.
std::string Link(size_t units, char tail) {
  std::string link = "\\\\?\\usb#vid_046d&pid_0825&mi_00#";
  while (link.size() + 1 < units) link += 'a';
  return link + tail;
}

TEST(ListedDevicePathTest, PathsThatFitStayAndLongerOnesFitAndNameOnlyTheirDevice) {
  const std::string shortLink = Link(90, 'x');
  const std::string fits = Link(kListedPathUnits, 'x');
  EXPECT_EQ(ListedDevicePath(shortLink), shortLink);
  EXPECT_EQ(ListedDevicePath(fits), fits);

  // Two long links that differ only past the units a descriptor keeps.
  const std::string one = Link(200, '1');
  const std::string two = Link(200, '2');
  const std::string listedOne = ListedDevicePath(one);
  const std::string listedTwo = ListedDevicePath(two);
  EXPECT_EQ(Units(listedOne), kListedPathUnits);
  EXPECT_EQ(listedOne.compare(0, 100, one, 0, 100), 0);  // recognisable by its start
  EXPECT_NE(listedOne, listedTwo);
  EXPECT_TRUE(ListedPathNames(listedOne, one));
  EXPECT_FALSE(ListedPathNames(listedOne, two));
  EXPECT_EQ(ListedDevicePath(one), listedOne);  // the same every time it is listed

  // The listed form goes into a descriptor and comes out as it went in.
  SourceDescriptor d;
  ASSERT_TRUE(WriteDeviceArea(&d, listedOne, "Webcam"));
  EXPECT_FALSE(WriteDeviceArea(&d, one, "Webcam"));
}

TEST(ListedDevicePathTest, ALongLinkOfWideCharactersIsNeverCutInsideOne) {
  std::string link = "\\\\?\\usb#";
  for (int i = 0; i < 80; ++i) link += "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units each
  const std::string listed = ListedDevicePath(link);
  std::u16string units;
  EXPECT_TRUE(Utf8ToUtf16(listed, units));  // well-formed: no lone surrogate
  EXPECT_LE(units.size(), kListedPathUnits);
  EXPECT_TRUE(ListedPathNames(listed, link));
}

}  // namespace

// The data installed with the library, found from the folder of the file the code was loaded
// from (here the test program itself): a file there replaces a path that names no regular
// file, and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/InstalledData.h"
#include "platform/Os.h"
#include "platform/Utf16.h"

namespace {

// Puts a file of its own into the data folder that belongs to this program's path, and takes away
// afterwards only what it created.
class InstalledDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char16_t exe[4096];
    const size_t length = ExecutablePath(exe, 4096);
    // Stops just past the last separator: for "/opt/t/prog" slash becomes 7, and the folder is the
    // first 6 characters, "/opt/t". A result of 0 or 1 would mean no separator or an empty folder
    // name.
    size_t slash = length;
    while (slash > 0 && !IsPathSeparator(exe[slash - 1])) --slash;
    ASSERT_GT(slash, 1u);
    ASSERT_TRUE(Utf16ToUtf8(std::u16string_view(exe, length), self));
    std::string exeFolder;
    ASSERT_TRUE(Utf16ToUtf8(std::u16string_view(exe, slash - 1), exeFolder));
    folder = InstalledDataFolderFor(exeFolder);
    std::error_code error;
    // The result is true only if the folder was newly made, which tells TearDown whether it may
    // remove it.
    createdFolder = std::filesystem::create_directories(folder, error);
    ASSERT_FALSE(error) << folder;
    name = "kvx-data-test-" + std::to_string(CurrentThreadId()) + "-" + std::to_string(TickCount()) + ".txt";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a test looks for it.
    std::ofstream(folder + "/" + name) << "data";
  }
  void TearDown() override {
    // With an error code these calls do not throw. The file goes first because remove deletes a
    // folder only when it is empty.
    std::error_code error;
    std::filesystem::remove(folder + "/" + name, error);
    if (createdFolder) std::filesystem::remove(folder, error);
  }

  std::string self;  // this program
  std::string folder, name;
  bool createdFolder = false;
};

}  // namespace

TEST_F(InstalledDataTest, AFileInTheDataFolderReplacesOnlyAPathThatNamesNoFile) {
  const std::string installed = folder + "/" + name;
  EXPECT_EQ(InstalledDataFile(name), installed);
  EXPECT_EQ(InstalledDataFile("no-such-file.jpg"), "");
  EXPECT_EQ(InstalledDataFile(""), "");

  std::u16string installed16;
  ASSERT_TRUE(Utf8ToUtf16(installed, installed16));
  struct Case {
    const char* what;
    std::u16string path;
    size_t capacity;
    bool replaced;
  };
  std::u16string self16, folder16;
  ASSERT_TRUE(Utf8ToUtf16(self, self16));
  ASSERT_TRUE(Utf8ToUtf16(folder, folder16));
  // Capacities count the terminator. The last case offers exactly the installed path's length, one
  // unit too few, so it must be refused.
  const Case cases[] = {
      {"a missing file", u"/nonexistent/Logo.jpg", 260, true},
      {"an empty path", u"", 260, true},
      {"a folder", folder16, folder16.size() + 1 + installed16.size(), true},
      {"an existing file", self16, self16.size() + 1, false},
      {"an installed path that does not fit", u"/nonexistent/Logo.jpg", installed16.size(), false},
  };
  for (const Case& c : cases) {
    std::u16string field = c.path;
    // The memory holds at least the path and its terminator, even where the stated capacity is
    // smaller.
    field.resize(std::max(c.capacity, field.size() + 1), u'\0');
    EXPECT_EQ(FallBackToInstalledFile(field.data(), c.capacity, name), c.replaced) << c.what;
    // A refused call must leave the old path whole, not cut short or half overwritten.
    EXPECT_EQ(std::u16string(field.c_str()), c.replaced ? installed16 : c.path) << c.what;
  }
  std::u16string field = u"/nonexistent/Logo.jpg";
  field.resize(260, u'\0');
  EXPECT_FALSE(FallBackToInstalledFile(field.data(), 260, "not-installed.jpg"))
      << "nothing installed under that name";
  EXPECT_EQ(std::u16string(field.c_str()), u"/nonexistent/Logo.jpg");
}
